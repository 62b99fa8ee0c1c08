// Copies GUS instrument patches (.pat) with every waveform scaled by one
// gain, for the music patch set.
//
// The music has to sit well under the sound effects. Turned down through
// its velocities and channel volumes alone, it would lose its balance: the
// game library's synthesiser gives a note a whole-number loudness of 0-126
// (velocity times channel volume), so quiet parts would fall to one or two
// steps and fades would move in audible steps. Quieter waveforms leave the
// tunes their own velocities and channel volumes; the 16-bit waveforms of
// the patches lose nothing that can be heard.
//
//   kubiral_patchgain <gain> <in.pat> <out.pat> [<in.pat> <out.pat> ...]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The layout the game library's patch loader reads.
constexpr size_t headersize = 239;     // file, instrument and layer headers
constexpr size_t samplecountat = 198;  // in the header
constexpr size_t waveheadersize = 96;  // before each waveform's data
constexpr size_t lengthat = 8;         // in a waveform header, bytes of data
constexpr size_t modeat = 55;          // in a waveform header
constexpr int mode16bit = 1;
constexpr int modeunsigned = 2;
const char magic[] = "GF1PATCH110";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "kubiral_patchgain: %s\n", what.c_str());
    std::exit(1);
}

unsigned long le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24;
}

long scaled(long value, double gain) { return std::lround(static_cast<double>(value) * gain); }

// One waveform's data in place: 8 or 16 bits, signed or unsigned.
void scale_wave(unsigned char *p, unsigned long bytes, int mode, double gain)
{
    bool wide = mode & mode16bit;
    long offset = mode & modeunsigned ? (wide ? 0x8000 : 0x80) : 0;
    if (wide) {
        for (unsigned long i = 0; i + 1 < bytes; i += 2) {
            long v = (p[i] | p[i + 1] << 8) - offset;
            if (!offset && v >= 0x8000)
                v -= 0x10000;
            unsigned u = static_cast<unsigned>(scaled(v, gain) + offset) & 0xffff;
            p[i] = static_cast<unsigned char>(u & 0xff);
            p[i + 1] = static_cast<unsigned char>(u >> 8);
        }
    } else {
        for (unsigned long i = 0; i < bytes; i++) {
            long v = p[i] - offset;
            if (!offset && v >= 0x80)
                v -= 0x100;
            p[i] = static_cast<unsigned char>((scaled(v, gain) + offset) & 0xff);
        }
    }
}

void copy_patch(const char *from, const char *to, double gain)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        fail(std::string("cannot read ") + from);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < headersize || std::memcmp(bytes.data(), magic, sizeof magic - 1) != 0)
        fail(std::string(from) + " is not a GUS patch");
    size_t at = headersize;
    for (int n = bytes[samplecountat]; n > 0; n--) {
        if (at + waveheadersize > bytes.size())
            fail(std::string(from) + " is cut short");
        unsigned long length = le32(&bytes[at + lengthat]);
        int mode = bytes[at + modeat];
        at += waveheadersize;
        if (length > bytes.size() - at)
            fail(std::string(from) + " is cut short");
        scale_wave(&bytes[at], length, mode, gain);
        at += length;
    }
    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        fail(std::string("cannot write ") + to);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc % 2 != 0)
        fail("usage: kubiral_patchgain <gain> <in.pat> <out.pat> [<in.pat> <out.pat> ...]");
    char *end;
    double gain = std::strtod(argv[1], &end);
    if (*end || !(gain > 0 && gain <= 1))
        fail(std::string("the gain must be a number above 0 and at most 1, not ") + argv[1]);
    for (int i = 2; i < argc; i += 2)
        copy_patch(argv[i], argv[i + 1], gain);
    return 0;
}
