// Datafiles built byte by byte, for the tests of the datafile check: object
// frames, small objects of each kind, a built datafile taken apart and put
// together again, and sealing under the packfile password as our tools do.
#ifndef DATAFILES_H
#define DATAFILES_H

#include "kubiral_config.h"

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

namespace datafiles {

using bytes = std::vector<unsigned char>;

inline void put16(bytes &out, unsigned v)
{
    out.push_back(v >> 8 & 0xFF);
    out.push_back(v & 0xFF);
}

inline void put32(bytes &out, std::uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

inline void append(bytes &out, const bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

inline std::uint32_t get32(const bytes &b, std::size_t at)
{
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
}

// One object: type, its two size fields (both the body's size unless
// given) and the body.
inline bytes frame(int type, const bytes &body, std::int64_t stored = -1, std::int64_t unpacked = -1)
{
    bytes out;
    put32(out, static_cast<std::uint32_t>(type));
    std::uint32_t size = static_cast<std::uint32_t>(body.size());
    put32(out, stored < 0 ? size : static_cast<std::uint32_t>(stored));
    put32(out, unpacked < 0 ? (stored < 0 ? size : static_cast<std::uint32_t>(stored))
                            : static_cast<std::uint32_t>(unpacked));
    append(out, body);
    return out;
}

inline bytes property(int type, const std::string &text)
{
    bytes out;
    put32(out, static_cast<std::uint32_t>(DAT_PROPERTY));
    put32(out, static_cast<std::uint32_t>(type));
    put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// The unpacked bytes of a datafile holding these objects (each with its
// properties, if any, in front).
inline bytes datafile(const std::vector<bytes> &objects)
{
    bytes out = {'A', 'L', 'L', '.'};
    put32(out, static_cast<std::uint32_t>(objects.size()));
    for (const bytes &o : objects)
        append(out, o);
    return out;
}

// A bitmap body: depth, size and the stored pixels (`pixelbytes` of them).
inline bytes bitmap(int bits, unsigned w, unsigned h, std::size_t pixelbytes)
{
    bytes out;
    put16(out, static_cast<unsigned>(bits) & 0xFFFF);
    put16(out, w);
    put16(out, h);
    out.resize(out.size() + pixelbytes, 0x5A);
    return out;
}

// A font range head; its glyphs follow.
inline void fontrange(bytes &out, unsigned depth, std::uint32_t first, std::uint32_t last)
{
    out.push_back(static_cast<unsigned char>(depth));
    put32(out, first);
    put32(out, last);
}

// A glyph of one bit a pixel.
inline void monoglyph(bytes &out, unsigned w, unsigned h)
{
    put16(out, w);
    put16(out, h);
    out.resize(out.size() + (w + 7) / 8 * h, 0xAA);
}

inline bytes fonthead(unsigned ranges)
{
    bytes out;
    put16(out, 0);  // the current font format
    put16(out, ranges);
    return out;
}

// A one-range, one-bit font of the characters first..last, 6 x 9 each.
inline bytes monofont(std::uint32_t first = 'A', std::uint32_t last = 'C')
{
    bytes out = fonthead(1);
    fontrange(out, 1, first, last);
    for (std::uint32_t c = first; c <= last; c++)
        monoglyph(out, 6, 9);
    return out;
}

// A MIDI body: divisions, then 32 tracks, the given ones first.
inline bytes midi(unsigned divisions, const std::vector<bytes> &tracks)
{
    bytes out;
    put16(out, divisions);
    for (int t = 0; t < MIDI_TRACKS; t++) {
        const bytes empty;
        const bytes &track = t < static_cast<int>(tracks.size()) ? tracks[t] : empty;
        put32(out, static_cast<std::uint32_t>(track.size()));
        append(out, track);
    }
    return out;
}

inline const bytes endoftrack = {0x00, 0xFF, 0x2F, 0x00};

// A short tune: tempo, program, one note on and off, end of track.
inline bytes tunetrack()
{
    return {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
            0x00, 0xC0, 0x05,                          // program 5
            0x00, 0x90, 0x40, 0x60,                    // note on
            0x60, 0x40, 0x00,                          // running status: note off by velocity 0
            0x00, 0xFF, 0x2F, 0x00};
}

// ---- whole datafiles on disk

// A datafile's bytes unpacked under the password, from "ALL." on.
inline bytes unpack(const std::string &path)
{
    packfile_password(packpassword);
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    bytes out;
    if (f) {
        unsigned char part[65536];
        long got;
        while ((got = pack_fread(part, sizeof part, f)) > 0)
            out.insert(out.end(), part, part + got);
        pack_fclose(f);
    }
    packfile_password(nullptr);
    return out;
}

// The objects of an unpacked datafile, each whole with its properties.
inline std::vector<bytes> split(const bytes &file)
{
    std::vector<bytes> objects;
    std::uint32_t count = get32(file, 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; i++) {
        std::size_t start = at;
        while (get32(file, at) == static_cast<std::uint32_t>(DAT_PROPERTY))
            at += 12 + get32(file, at + 8);
        at += 12 + get32(file, at + 4);
        objects.emplace_back(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(at));
    }
    return objects;
}

// Where an object's frame starts, past its properties.
inline std::size_t framestart(const bytes &object)
{
    std::size_t at = 0;
    while (get32(object, at) == static_cast<std::uint32_t>(DAT_PROPERTY))
        at += 12 + get32(object, at + 8);
    return at;
}

// Writes unpacked datafile bytes as a file under the password, compressed
// whole as our datafiles are (or stored, which is faster for large ones).
inline bool seal(const std::string &path, const bytes &file, bool compressed = true)
{
    packfile_password(packpassword);
    PACKFILE *f = pack_fopen(path.c_str(), compressed ? F_WRITE_PACKED : F_WRITE_NOPACK);
    bool done = f && pack_fwrite(file.data(), static_cast<long>(file.size()), f) == static_cast<long>(file.size());
    if (f)
        done = pack_fclose(f) == 0 && done;
    packfile_password(nullptr);
    return done;
}

}  // namespace datafiles

#endif
