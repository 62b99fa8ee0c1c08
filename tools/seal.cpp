// Copies a datafile written without a password into one written under the
// packfile password. The game keeps that password set after loading its
// datafiles, and the game library's MIDI player reads the patch set through
// the same packfile layer, so the patch set must be sealed with it too.
//
//   kubiral_seal <in.dat> <out.dat> <password file>
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "kubiral_seal: %s\n", what.c_str());
    std::exit(1);
}

std::string read_password(const char *path)
{
    std::ifstream in(path);
    if (!in)
        fail(std::string("cannot read the password file ") + path);
    std::string password;
    std::getline(in, password);
    return password;
}

// The datafile's contents as the game library reads them: unpacked and
// decrypted with whatever password is set.
std::vector<char> read_stream(const char *path)
{
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f)
        fail(std::string("cannot read ") + path);
    std::vector<char> data;
    char buf[65536];
    long n;
    while ((n = pack_fread(buf, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    bool bad = pack_ferror(f);
    pack_fclose(f);
    if (bad || data.size() < 4 || std::string(data.data(), 4) != "ALL.")
        fail(std::string(path) + " is not a datafile");
    return data;
}

void write_stream(const char *path, const std::vector<char> &data)
{
    // Stored, not compressed: the samples hardly shrink, and the game reads
    // them faster this way.
    PACKFILE *f = pack_fopen(path, F_WRITE_NOPACK);
    if (!f)
        fail(std::string("cannot write ") + path);
    long written = pack_fwrite(data.data(), static_cast<long>(data.size()), f);
    if (pack_fclose(f) != 0 || written != static_cast<long>(data.size()))
        fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: kubiral_seal <in.dat> <out.dat> <password file>");
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the game library");
    const std::string password = read_password(argv[3]);
    packfile_password(nullptr);
    std::vector<char> data = read_stream(argv[1]);
    packfile_password(password.c_str());
    write_stream(argv[2], data);
    // Read it back the way the game will, so a bad file fails the build.
    if (read_stream(argv[2]) != data)
        fail(std::string(argv[2]) + " does not read back");
    return 0;
}
END_OF_MAIN()
