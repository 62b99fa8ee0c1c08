// The loader's datafile check: every object read the way the game library's
// loader reads it, with every size and count held against the bytes there
// are and against what the game can need.
#include "loader.h"

#include <algorithm>
#include <cstdint>

namespace {

// ---- reading big-endian fields, never past the end

// The bytes not yet read. A read that runs past the end fails.
struct window {
    const unsigned char *at;
    const unsigned char *end;
};

std::size_t left(const window &w) { return static_cast<std::size_t>(w.end - w.at); }

bool take(window &w, std::size_t n, window &part)
{
    if (left(w) < n)
        return false;
    part = {w.at, w.at + n};
    w.at += n;
    return true;
}

bool take8(window &w, unsigned &v)
{
    if (left(w) < 1)
        return false;
    v = *w.at++;
    return true;
}

bool take16(window &w, unsigned &v)
{
    if (left(w) < 2)
        return false;
    v = static_cast<unsigned>(w.at[0] << 8 | w.at[1]);
    w.at += 2;
    return true;
}

bool take32(window &w, std::uint32_t &v)
{
    if (left(w) < 4)
        return false;
    v = std::uint32_t{w.at[0]} << 24 | std::uint32_t{w.at[1]} << 16 | std::uint32_t{w.at[2]} << 8 | w.at[3];
    w.at += 4;
    return true;
}

void put32(std::vector<unsigned char> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

std::string kindname(int kind)
{
    switch (kind) {
    case DAT_BITMAP: return "a bitmap";
    case DAT_MIDI: return "a MIDI tune";
    case DAT_DATA: return "a data object";
    case DAT_FONT: return "a font";
    default: return "an object of another kind";
    }
}

// ---- bitmaps

// Bytes of one stored pixel at a depth the library loads; 0 for any other
// depth. The library reads a plain 32-bit pixel as three bytes and only
// the "-32" alpha form as four.
int pixelbytes(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24:
    case 32: return 3;
    case -32: return 4;
    default: return 0;
    }
}

std::string check_bitmap(window body)
{
    unsigned rawbits, w, h;
    if (!take16(body, rawbits) || !take16(body, w) || !take16(body, h))
        return "is cut short";
    int bits = static_cast<std::int16_t>(rawbits);
    int bytes = pixelbytes(bits);
    if (!bytes)
        return "has a colour depth of " + std::to_string(bits) + " bits";
    if (w < 1 || h < 1 || w > maxbitmapw || h > maxbitmaph)
        return "is " + decimal(w) + " x " + decimal(h) + " pixels; the game needs none empty or larger than " +
               decimal(maxbitmapw) + " x " + decimal(maxbitmaph);
    std::size_t need = std::size_t{w} * h * bytes;
    if (left(body) != need)
        return "holds " + decimal(left(body)) + " bytes of pixels where " + decimal(w) + " x " + decimal(h) + " at " +
               std::to_string(bits) + " bits take " + decimal(need);
    return "";
}

// ---- fonts

constexpr unsigned maxcharacter = 0x10FFFF;  // the last Unicode character

bool monodepth(unsigned depth) { return depth == 1 || depth == 255; }

// Bytes of one glyph's pixels in a range of this depth: one bit a pixel
// with rows padded to whole bytes, or a small bitmap (depth 0 is an old
// name for 8). 0 for a depth the library cannot read.
std::size_t glyphbytes(unsigned depth, unsigned w, unsigned h)
{
    if (monodepth(depth))
        return std::size_t{(w + 7) / 8} * h;
    int bytes = depth == 0 ? 1 : pixelbytes(static_cast<int>(depth));
    return std::size_t{w} * h * static_cast<std::size_t>(bytes);
}

std::string check_glyphs(window &body, unsigned depth, std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t c = first; c <= last; c++) {
        unsigned w, h;
        window pixels;
        if (!take16(body, w) || !take16(body, h))
            return "ends before character " + decimal(c);
        if (w < 1 || h < 1 || w > maxglyphside || h > maxglyphside)
            return "has character " + decimal(c) + " of " + decimal(w) + " x " + decimal(h) +
                   " pixels; the game needs 1 to " + decimal(maxglyphside) + " either way";
        if (!take(body, glyphbytes(depth, w, h), pixels))
            return "ends before the pixels of character " + decimal(c) + " do";
    }
    return "";
}

std::string check_font(window body)
{
    unsigned oldsize, ranges;
    if (!take16(body, oldsize) || !take16(body, ranges))
        return "is cut short";
    if (oldsize != 0)
        return "is in an old font format that the game does not read";
    if (ranges == 0)
        return "has no character ranges";
    if (ranges > maxfontranges)
        return "has " + decimal(ranges) + " character ranges; the game needs at most " + decimal(maxfontranges);
    unsigned firstdepth = 0;
    std::uint32_t glyphs = 0;
    for (unsigned r = 0; r < ranges; r++) {
        unsigned depth;
        std::uint32_t first, last;
        if (!take8(body, depth) || !take32(body, first) || !take32(body, last))
            return "has more character ranges than its data holds";
        if (!monodepth(depth) && depth != 0 && !pixelbytes(static_cast<int>(depth)))
            return "has character range " + decimal(r) + " of depth " + decimal(depth) +
                   ", which the game library cannot read";
        // The library gives the whole font the make-up of its last range.
        if (r == 0)
            firstdepth = depth;
        else if (monodepth(depth) != monodepth(firstdepth))
            return "mixes one-colour and coloured character ranges";
        if (first > last || last > maxcharacter)
            return "has character range " + decimal(r) + " from " + decimal(first) + " to " + decimal(last);
        glyphs += last - first + 1;
        if (glyphs > maxglyphs)
            return "has more than " + decimal(maxglyphs) + " characters";
        std::string fault = check_glyphs(body, depth, first, last);
        if (!fault.empty())
            return fault;
    }
    if (left(body) != 0)
        return "has " + decimal(left(body)) + " bytes after its last character";
    return "";
}

// ---- MIDI tunes, as the library's player walks them

constexpr unsigned metaevent = 0xFF;
constexpr unsigned sysexevent = 0xF0;
constexpr unsigned sysexcontinued = 0xF7;
constexpr unsigned endoftrack = 0x2F;
constexpr unsigned settempo = 0x51;
constexpr std::uint32_t tempobytes = 3;
constexpr unsigned maxvarlenbytes = 4;
constexpr unsigned maxdivisions = 0x7FFF;  // above: time codes, which the player does not read

// A variable-length number of at most four bytes, as the MIDI format has it.
bool take_varlen(window &w, std::uint32_t &v)
{
    v = 0;
    for (unsigned i = 0; i < maxvarlenbytes; i++) {
        unsigned byte;
        if (!take8(w, byte))
            return false;
        v = v << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Data bytes after a channel message's status byte.
unsigned databytes(unsigned status)
{
    unsigned kind = status >> 4;
    return kind == 0xC || kind == 0xD ? 1 : 2;
}

// Every message whole, each data byte below 0x80 (the player indexes its
// note and patch tables with them) and the end-of-track event exactly at
// the end: the player reads on until it meets one.
std::string check_track(window track, int index, std::uint64_t &ticks)
{
    const std::string where = " in track " + std::to_string(index);
    unsigned running = 0;
    ticks = 0;
    for (;;) {
        std::uint32_t delta, length;
        unsigned status, type;
        window skipped;
        if (left(track) == 0)
            return "ends without an end-of-track event" + where;
        if (!take_varlen(track, delta))
            return "has a delta time cut short or longer than four bytes" + where;
        if (!take8(track, status))
            return "ends without an end-of-track event" + where;
        ticks += delta;
        if (status == metaevent) {
            if (!take8(track, type) || !take_varlen(track, length) || !take(track, length, skipped))
                return "has a meta event cut short" + where;
            if (type == endoftrack)
                return left(track) == 0 ? "" : "has bytes after the end of the track" + where;
            if (type == settempo && length != tempobytes)
                return "has a tempo change of " + decimal(length) + " bytes" + where;
        } else if (status == sysexevent || status == sysexcontinued) {
            if (!take_varlen(track, length) || !take(track, length, skipped))
                return "has a system-exclusive message cut short" + where;
        } else if (status > sysexevent) {
            return "has a system message the player cannot read" + where;
        } else {
            unsigned count = databytes(status & 0x80 ? status : running);
            if (status & 0x80)
                running = status;
            else if (!running)
                return "has a data byte without a status byte" + where;
            else
                count--;  // the byte read was the first data byte
            for (unsigned i = 0; i < count; i++) {
                unsigned byte;
                if (!take8(track, byte))
                    return "ends without an end-of-track event" + where;
                if (byte & 0x80)
                    return "has a data byte above 127" + where;
            }
        }
    }
}

std::string check_midi(window body)
{
    unsigned divisions;
    if (!take16(body, divisions))
        return "is cut short";
    if (divisions == 0 || divisions > maxdivisions)
        return "has " + decimal(divisions) + " divisions to the beat";
    std::uint64_t longest = 0;
    bool notes = false;
    for (int t = 0; t < MIDI_TRACKS; t++) {
        std::uint32_t length;
        window track;
        if (!take32(body, length) || !take(body, length, track))
            return "has track " + std::to_string(t) + " cut short";
        if (length == 0)
            continue;
        notes = true;
        std::uint64_t ticks;
        std::string fault = check_track(track, t, ticks);
        if (!fault.empty())
            return fault;
        longest = std::max(longest, ticks);
    }
    if (left(body) != 0)
        return "has " + decimal(left(body)) + " bytes after its " + std::to_string(MIDI_TRACKS) + " tracks";
    if (!notes)
        return "has only empty tracks";
    if (longest / divisions > static_cast<std::uint64_t>(maxtunebeats))
        return "lasts " + decimal(longest / divisions) + " beats; the game needs at most " + decimal(maxtunebeats);
    return "";
}

// ---- sound files: the sound layer reads them itself

std::string check_sound(window body)
{
    wavsound sound;
    if (!read_wav(body.at, static_cast<long>(left(body)), sound))
        return "is not a whole PCM WAV sound file of 8 or 16 bits";
    return "";
}

std::string check_object(int kind, window body)
{
    switch (kind) {
    case DAT_BITMAP: return check_bitmap(body);
    case DAT_FONT: return check_font(body);
    case DAT_MIDI: return check_midi(body);
    case DAT_DATA: return check_sound(body);
    default: return "is of a kind the game does not load";
    }
}

// ---- the datafile

struct objectframe {
    std::uint32_t type;
    window body;
};

std::string objectfault(std::uint32_t index, const std::string &what)
{
    return "is damaged: object " + decimal(index) + what + ".";
}

// The next object's type and contents, its properties skipped. An object
// compressed on its own has a negative second size; the game's datafiles
// are compressed whole, so both sizes must agree.
std::string next_object(window &file, std::uint32_t index, objectframe &object)
{
    for (;;) {
        if (!take32(file, object.type))
            return unreadable;
        if (object.type != static_cast<std::uint32_t>(DAT_PROPERTY))
            break;
        std::uint32_t type, size;
        window skipped;
        if (!take32(file, type) || !take32(file, size) || !take(file, size, skipped))
            return unreadable;
    }
    std::uint32_t stored, unpacked;
    if (!take32(file, stored) || !take32(file, unpacked))
        return unreadable;
    if (stored != unpacked)
        return objectfault(index, " gives its size as " + decimal(stored) + " and as " +
                                      std::to_string(static_cast<std::int32_t>(unpacked)) + " bytes");
    if (stored > static_cast<std::uint32_t>(maxobjectbytes))
        return objectfault(index, " is " + decimal(stored) + " bytes; the game needs none larger than " +
                                      decimal(maxobjectbytes));
    if (!take(file, stored, object.body))
        return unreadable;
    return "";
}

void copy_object(std::vector<unsigned char> &copy, const objectframe &object)
{
    std::uint32_t size = static_cast<std::uint32_t>(left(object.body));
    put32(copy, object.type);
    put32(copy, size);
    put32(copy, size);
    copy.insert(copy.end(), object.body.at, object.body.end);
}

}  // namespace

std::string check_datafile(const unsigned char *bytes, std::size_t size, const int *kinds, int kindcount,
                           std::vector<unsigned char> *copy)
{
    if (size > static_cast<std::size_t>(maxdatafilebytes))
        return "is too large: more than " + decimal(maxdatafilebytes >> 20) + " MB unpacked.";
    window file{bytes, bytes + size};
    std::uint32_t magic, objects;
    if (!take32(file, magic) || magic != static_cast<std::uint32_t>(DAT_MAGIC) || !take32(file, objects))
        return unreadable;
    if (objects < static_cast<std::uint32_t>(kindcount))
        return "holds " + decimal(objects) + " objects; the game needs " + std::to_string(kindcount) + ".";
    if (copy) {
        copy->clear();
        put32(*copy, static_cast<std::uint32_t>(F_NOPACK_MAGIC));
        put32(*copy, static_cast<std::uint32_t>(DAT_MAGIC));
        put32(*copy, static_cast<std::uint32_t>(kindcount));
    }
    // Objects past the ones the game uses are never loaded, but the file
    // must still be whole.
    for (std::uint32_t i = 0; i < objects; i++) {
        objectframe object{};
        std::string fault = next_object(file, i, object);
        if (!fault.empty())
            return fault;
        if (i >= static_cast<std::uint32_t>(kindcount))
            continue;
        int kind = kinds[i];
        if (object.type != static_cast<std::uint32_t>(kind))
            return "has " + kindname(static_cast<int>(object.type)) + " as object " + decimal(i) +
                   ", where the game needs " + kindname(kind) + ".";
        fault = check_object(kind, object.body);
        if (!fault.empty())
            return objectfault(i, ", " + kindname(kind) + ", " + fault);
        if (copy)
            copy_object(*copy, object);
    }
    return "";
}
