// What the fuzz targets share: the game library started without a display
// in a private working folder, and plain file writing.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <allegro.h>

#include "kubiral_config.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// A fault the sanitizers cannot see: the fuzzer keeps the input as a crash.
[[noreturn]] inline void fuzz_fail(const char *what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

// The library with 32-bit colour, working in a fresh folder under
// $KUBIRAL_FUZZ_DIR (scripts/fuzz.sh removes it afterwards), else in memory
// under /dev/shm, so that the files written for each input cost no disk.
inline void start_library_in_private_folder(const char *name)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fuzz_fail("cannot start the game library");
    set_color_depth(32);
    const char *given = std::getenv("KUBIRAL_FUZZ_DIR");
    std::string folder = given && *given ? given : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder += std::string("/kubiral-fuzz-") + name + "-XXXXXX";
    if (!mkdtemp(&folder[0]) || chdir(folder.c_str()) != 0)
        fuzz_fail("cannot make a working folder");
}

inline void write_file(const char *name, const std::uint8_t *bytes, std::size_t size)
{
    std::FILE *f = std::fopen(name, "wb");
    if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0)
        fuzz_fail("cannot write the input");
}

// The input as a file the game opens: sealed under the password through the
// packfile layer in the given mode (the first input byte picks it, so both
// forms are fuzzed), or written as it is.
inline void write_input(const char *name, const char *packmode, const std::uint8_t *bytes, std::size_t size,
                        bool sealed)
{
    if (!sealed) {
        write_file(name, bytes, size);
        return;
    }
    packfile_password(packpassword);
    PACKFILE *f = pack_fopen(name, packmode);
    if (!f)
        fuzz_fail("cannot write the sealed input");
    pack_fwrite(bytes, static_cast<long>(size), f);
    pack_fclose(f);
}

#endif
