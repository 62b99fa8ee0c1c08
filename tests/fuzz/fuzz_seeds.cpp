// Writes the fuzz targets' seed inputs made from our own files: objects of
// the built data.dat and font.dat as one-object datafiles, the whole of
// font.dat, the four sound files, and the committed plain score files
// sealed as the game writes them.
//
//   kubiral_fuzz_seeds <data folder> <committed corpus folder> <output folder>
#include "datafiles.h"
#include "kubiral_config.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using datafiles::bytes;

namespace {

// Mode bytes of the datafile target: the catalogue in bits 1-3, bit 0 set
// for a file taken as it lies on disk.
enum catalogue { onebitmap, onefont, onetune, onesound, digits, mixed };
constexpr unsigned char sealedmode(catalogue c) { return static_cast<unsigned char>(c << 1); }
constexpr unsigned char rawmode(catalogue c) { return static_cast<unsigned char>(c << 1 | 1); }

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "kubiral_fuzz_seeds: %s\n", what.c_str());
    std::exit(1);
}

bytes read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out)
        fail("cannot write " + path.string());
}

// A datafile's bytes unpacked under the password, from "ALL." on.
bytes unpacked(const fs::path &path)
{
    bytes file = datafiles::unpack(path.string());
    if (file.empty())
        fail("cannot read " + path.string());
    return file;
}

// The payload of an object: what follows its type and two sizes.
bytes payload(const bytes &object)
{
    return bytes(object.begin() + static_cast<long>(datafiles::framestart(object) + 12), object.end());
}

bytes datafile_seed(unsigned char mode, const std::vector<bytes> &members)
{
    bytes out = {mode, 'A', 'L', 'L', '.', 0, 0, 0, static_cast<unsigned char>(members.size())};
    for (const bytes &m : members)
        out.insert(out.end(), m.begin(), m.end());
    return out;
}

bool is_kind(const bytes &object, int kind)
{
    return datafiles::get32(object, datafiles::framestart(object)) == static_cast<std::uint32_t>(kind);
}

// The smallest object of a kind: small seeds make fast fuzzing.
const bytes &smallest(const std::vector<bytes> &all, int kind)
{
    const bytes *best = nullptr;
    for (const bytes &o : all)
        if (is_kind(o, kind) && (!best || o.size() < best->size()))
            best = &o;
    if (!best)
        fail("data.dat holds no object of a kind the seeds need");
    return *best;
}

void datafile_seeds(const fs::path &datadir, const fs::path &out)
{
    fs::create_directories(out);
    std::vector<bytes> data = datafiles::split(unpacked(datadir / "data.dat"));
    const bytes &bitmap = smallest(data, DAT_BITMAP), &font = smallest(data, DAT_FONT);
    const bytes &tune = smallest(data, DAT_MIDI), &sound = smallest(data, DAT_DATA);
    write_file(out / "bitmap", datafile_seed(sealedmode(onebitmap), {bitmap}));
    write_file(out / "font", datafile_seed(sealedmode(onefont), {font}));
    write_file(out / "tune", datafile_seed(sealedmode(onetune), {tune}));
    write_file(out / "sound", datafile_seed(sealedmode(onesound), {sound}));
    write_file(out / "mixed", datafile_seed(sealedmode(mixed), {bitmap, sound, tune, font}));
    bytes digitfile = unpacked(datadir / "font.dat");
    digitfile.insert(digitfile.begin(), sealedmode(digits));
    write_file(out / "digits", digitfile);
    bytes packed = read_file(datadir / "font.dat");
    packed.insert(packed.begin(), rawmode(digits));
    write_file(out / "digits-packed", packed);
}

void wav_seeds(const fs::path &datadir, const fs::path &out)
{
    fs::create_directories(out);
    std::vector<bytes> data = datafiles::split(unpacked(datadir / "data.dat"));
    int n = 0;
    for (const bytes &o : data)
        if (is_kind(o, DAT_DATA))
            write_file(out / ("sound" + std::to_string(n++)), payload(o));
}

// The committed plain score files, each also sealed as the game writes it.
void score_seeds(const fs::path &committed, const fs::path &out)
{
    fs::create_directories(out);
    const fs::path sealed = out / "sealing.tmp";
    for (const fs::directory_entry &e : fs::directory_iterator(committed)) {
        bytes plain = read_file(e.path());
        if (plain.empty() || (plain[0] & 1))
            continue;
        packfile_password(packpassword);
        PACKFILE *f = pack_fopen(sealed.c_str(), F_WRITE);
        if (!f)
            fail("cannot write " + sealed.string());
        pack_fwrite(plain.data() + 1, static_cast<long>(plain.size() - 1), f);
        pack_fclose(f);
        bytes file = read_file(sealed);
        file.insert(file.begin(), 1);
        write_file(out / (e.path().filename().string() + "-sealed"), file);
    }
    fs::remove(sealed);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: kubiral_fuzz_seeds <data folder> <committed corpus folder> <output folder>");
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the game library");
    const fs::path datadir = argv[1], committed = argv[2], out = argv[3];
    datafile_seeds(datadir, out / "datafile");
    wav_seeds(datadir, out / "wav");
    score_seeds(committed / "scores", out / "scores");
    return 0;
}
END_OF_MAIN()
