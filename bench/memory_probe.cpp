// Preloaded into the game by scripts/memory_soak.py (LD_PRELOAD) to tell
// what its memory is made of. It writes two kinds of line to the file that
// KUBIRAL_MEMORY_PROBE names (nothing at all without it):
//
//   tune <seconds> <tune address> <RSS kB before> <RSS kB after> <ms>
//       for every tune started: play_midi is when the library's software
//       synthesiser loads the instruments a tune needs from patches.dat;
//   heap <seconds> <in use> <free> <mmapped> <heap size>
//       every heap period, in bytes over all of malloc's arenas: what the
//       program holds, what malloc keeps free in its heaps (and so in RSS
//       once touched), the large blocks it maps on their own, the heaps' size.
//
// Seconds are on the monotonic clock, which the script's clock also reads.
#include <allegro.h>

#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using playfunction = int (*)(MIDI *, int);

constexpr auto heapperiod = std::chrono::milliseconds(500);

double seconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long rss_kb()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

std::mutex logged;  // the main thread's tune lines and the heap thread's lines

FILE *probe_log()
{
    static FILE *log = [] {
        const char *path = std::getenv("KUBIRAL_MEMORY_PROBE");
        return path ? std::fopen(path, "a") : nullptr;
    }();
    return log;
}

// The size in the last element of malloc_info's report that starts with
// `element`: after the arenas come the totals over all of them.
unsigned long long last_size(const char *report, const char *element)
{
    const char *found = nullptr;
    for (const char *at = std::strstr(report, element); at; at = std::strstr(at + 1, element))
        found = at;
    const char *size = found ? std::strstr(found, "size=\"") : nullptr;
    return size ? std::strtoull(size + 6, nullptr, 10) : 0;
}

void log_heap()
{
    char *report = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&report, &length);
    if (!stream)
        return;
    malloc_info(0, stream);
    std::fclose(stream);
    unsigned long long freebytes =
        last_size(report, "<total type=\"fast\"") + last_size(report, "<total type=\"rest\"");
    unsigned long long mapped = last_size(report, "<total type=\"mmap\"");
    unsigned long long heaps = last_size(report, "<system type=\"current\"");
    std::free(report);
    std::lock_guard<std::mutex> hold(logged);
    std::fprintf(probe_log(), "heap %.3f %llu %llu %llu %llu\n", seconds_now(), heaps - freebytes + mapped, freebytes,
                 mapped, heaps);
    std::fflush(probe_log());
}

__attribute__((constructor)) void start_heap_log()
{
    if (!probe_log())
        return;
    std::thread([] {
        for (;;) {
            log_heap();
            std::this_thread::sleep_for(heapperiod);
        }
    }).detach();
}

}  // namespace

// In place of the library's own, which it calls on: the game's calls and the
// library's own call from get_midi_length both come through here. Only the
// main thread starts tunes; stop_midi (a null tune) is passed on unnoted.
extern "C" int play_midi(MIDI *midi, int loop)
{
    static const auto real = reinterpret_cast<playfunction>(dlsym(RTLD_NEXT, "play_midi"));
    FILE *log = probe_log();
    if (!midi || !log)
        return real(midi, loop);
    double start = seconds_now();
    long before = rss_kb();
    int result = real(midi, loop);
    long after = rss_kb();
    std::lock_guard<std::mutex> hold(logged);
    std::fprintf(log, "tune %.3f %p %ld %ld %.1f\n", start, static_cast<void *>(midi), before, after,
                 (seconds_now() - start) * 1000.0);
    std::fflush(log);
    return result;
}
