// The sound layer's WAV reader, which the datafile check applies too. Every
// size and offset is checked against the bytes there are.
#include "loader.h"

#include <climits>
#include <cstdint>

namespace {

constexpr int minrate = 1000;
constexpr int maxrate = 192000;
constexpr unsigned formatpcm = 1;
constexpr unsigned formatextensible = 0xFFFE;
constexpr unsigned long fmtsize = 16;
constexpr unsigned long extensiblesize = 40;
constexpr unsigned long chunkheader = 8;
constexpr unsigned long riffheader = 12;

bool tag_is(const unsigned char *p, const char *tag)
{
    return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3];
}

struct chunk {
    const unsigned char *body = nullptr;
    unsigned long size = 0;
};

// The format chunk's sound layout; false for anything but 8/16-bit PCM.
bool read_format(const chunk &fmt, wavsound &sound)
{
    if (fmt.size < fmtsize)
        return false;
    const unsigned char *p = fmt.body;
    unsigned format = le16(p);
    if (format == formatextensible) {
        // The sub-format's first two bytes carry the real format tag.
        if (fmt.size < extensiblesize)
            return false;
        format = le16(p + 24);
    }
    unsigned channels = le16(p + 2);
    unsigned long rate = le32(p + 4);
    unsigned blockalign = le16(p + 12);
    unsigned bits = le16(p + 14);
    if (format != formatpcm || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return false;
    if (rate < minrate || rate > maxrate || blockalign != channels * bits / 8)
        return false;
    sound.channels = static_cast<int>(channels);
    sound.bits = static_cast<int>(bits);
    sound.rate = static_cast<int>(rate);
    return true;
}

}  // namespace

bool read_wav(const void *bytes, long size, wavsound &sound)
{
    if (!bytes || size < static_cast<long>(riffheader))
        return false;
    auto *file = static_cast<const unsigned char *>(bytes);
    if (!tag_is(file, "RIFF") || !tag_is(file + 8, "WAVE"))
        return false;
    // The RIFF size bounds the chunks; a file shorter than it is truncated.
    std::uint64_t end = std::uint64_t{le32(file + 4)} + chunkheader;
    if (end > static_cast<std::uint64_t>(size) || end < riffheader)
        return false;

    chunk fmt, pcm;
    bool havepcm = false;
    std::uint64_t at = riffheader;
    while (at + chunkheader <= end) {
        const unsigned char *head = file + at;
        std::uint64_t bodysize = le32(head + 4);
        std::uint64_t bodyend = at + chunkheader + bodysize;
        if (bodyend > end)
            return false;
        chunk here{head + chunkheader, static_cast<unsigned long>(bodysize)};
        if (tag_is(head, "fmt ") && !fmt.body)
            fmt = here;
        else if (tag_is(head, "data") && !havepcm) {
            pcm = here;
            havepcm = true;
        }
        at = bodyend + (bodysize & 1);  // chunks are padded to even sizes
    }
    if (!fmt.body || !havepcm || !read_format(fmt, sound))
        return false;

    unsigned long framebytes = static_cast<unsigned long>(sound.channels * sound.bits / 8);
    if (pcm.size == 0 || pcm.size % framebytes != 0 || pcm.size / framebytes > INT_MAX)
        return false;
    sound.frames = static_cast<long>(pcm.size / framebytes);
    sound.pcm = pcm.body;
    return true;
}
