// Link seam for the C library's clock and random sources: time can be held
// at one second, every srand is seen, and getrandom can be handed chosen
// bytes. Left alone, each does what the real call does.
#include "fakes.h"

#include <cstdlib>
#include <ctime>

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

time_t time(time_t *out) noexcept
{
    time_t now = static_cast<time_t>(fake.clock);
    if (fake.clock < 0) {
        timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        now = real.tv_sec;
    }
    if (out)
        *out = now;
    return now;
}

void srand(unsigned int seed) noexcept
{
    fake.seeds.push_back(seed);
    srandom(seed);  // the generator that rand draws from
}

ssize_t getrandom(void *buffer, size_t length, unsigned int flags)
{
    if (fake.randombytes.size() < length)
        return syscall(SYS_getrandom, buffer, length, flags);
    auto *bytes = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i < length; i++) {
        bytes[i] = fake.randombytes.front();
        fake.randombytes.pop_front();
    }
    return static_cast<ssize_t>(length);
}

}  // extern "C"
