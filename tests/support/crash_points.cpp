// Crash points for the score writer: these take the place of the C library's
// file calls in the writer process, pass each on to the real call, and once
// armed kill the process outright right after the n-th of them, as a crash
// would stop it between two steps of a write.
#undef _FORTIFY_SOURCE
#include "crash_points.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/types.h>

namespace {

int armedafter = -1;  // file calls still allowed; -1 while disarmed

template <typename F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

template <typename R> R counted(R result)
{
    if (armedafter > 0 && --armedafter == 0)
        raise(SIGKILL);
    return result;
}

}  // namespace

void arm_crash(int after)
{
    armedafter = after;
    if (after == 0)
        raise(SIGKILL);
}

void disarm_crash() { armedafter = -1; }

extern "C" {

int open(const char *path, int flags, ...)
{
    int mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    static auto call = real<int (*)(const char *, int, ...)>("open");
    return counted(call(path, flags, mode));
}

int close(int fd)
{
    static auto call = real<int (*)(int)>("close");
    return counted(call(fd));
}

ssize_t write(int fd, const void *bytes, size_t size)
{
    static auto call = real<ssize_t (*)(int, const void *, size_t)>("write");
    return counted(call(fd, bytes, size));
}

ssize_t read(int fd, void *bytes, size_t size)
{
    static auto call = real<ssize_t (*)(int, void *, size_t)>("read");
    return counted(call(fd, bytes, size));
}

int fsync(int fd)
{
    static auto call = real<int (*)(int)>("fsync");
    return counted(call(fd));
}

int rename(const char *from, const char *to) noexcept
{
    static auto call = real<int (*)(const char *, const char *)>("rename");
    return counted(call(from, to));
}

int unlink(const char *path) noexcept
{
    static auto call = real<int (*)(const char *)>("unlink");
    return counted(call(path));
}

int remove(const char *path) noexcept
{
    static auto call = real<int (*)(const char *)>("remove");
    return counted(call(path));
}

}  // extern "C"
