// WAV files built in memory, for the tests and the benchmark of the sound
// layer: a plain file from a few fields, and the pieces to build broken ones.
#ifndef WAVFILE_H
#define WAVFILE_H

#include <vector>

namespace wavfile {

// The fields of a PCM fmt chunk plus the sample bytes; the defaults give 16-bit mono at 44100 Hz
// with eight data bytes, that is, four samples.
struct wavspec {
    unsigned format = 1;
    unsigned channels = 1;
    unsigned long rate = 44100;
    unsigned bits = 16;
    long blockalign = -1;  // -1: channels * bits / 8
    std::vector<unsigned char> pcm = {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x7F};
};

// Little-endian, as RIFF wants: 0x1234 becomes 34 12.
inline void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8 & 0xFF);
}

inline void put32(std::vector<unsigned char> &out, unsigned long v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16 & 0xFFFF);
}

inline void put_chunk(std::vector<unsigned char> &out, const char *tag, const std::vector<unsigned char> &body)
{
    out.insert(out.end(), tag, tag + 4);
    put32(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    // A RIFF chunk with an odd-sized body gets one pad byte that its size field does not count.
    if (body.size() & 1)
        out.push_back(0);
}

inline std::vector<unsigned char> fmt_body(const wavspec &s)
{
    std::vector<unsigned char> fmt;
    // A negative blockalign means that it is computed: 2 channels at 16 bits gives 4 bytes a
    // frame.
    unsigned align = s.blockalign >= 0 ? static_cast<unsigned>(s.blockalign) : s.channels * s.bits / 8;
    put16(fmt, s.format);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    // The byte rate: at the defaults, 44100 × 2 = 88200.
    put32(fmt, s.rate * align);
    put16(fmt, align);
    put16(fmt, s.bits);
    return fmt;
}

inline std::vector<unsigned char> riff(const std::vector<unsigned char> &chunks)
{
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the "WAVE" tag as well as the chunks, hence the 4.
    put32(out, chunks.size() + 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

inline std::vector<unsigned char> wav(const wavspec &s)
{
    std::vector<unsigned char> chunks;
    put_chunk(chunks, "fmt ", fmt_body(s));
    put_chunk(chunks, "data", s.pcm);
    return riff(chunks);
}

}  // namespace wavfile

#endif
