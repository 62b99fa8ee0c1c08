// Loading one datafile alone, as the game does at start-up: read under the
// password, every object checked, the checked copy loaded by the library.
// "kept_kb" is what the loaded datafile holds on the heap afterwards, which
// stays for the whole run.
#include "kubiral_config.h"
#include "test_support.h"
#include "loader/loader.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

namespace {

std::size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

template <std::size_t n> void BM_LoadDatafile(benchmark::State &state, const char *name, const int (&kinds)[n])
{
    start_allegro_for_tests();
    const std::string path = std::string(KUBIRAL_DATA_DIR) + "/" + name;
    std::string fault;
    auto load = [&] { return load_checked_datafile(path.c_str(), packpassword, kinds, static_cast<int>(n), fault); };
    for (auto _ : state) {
        DATAFILE *d = load();
        if (!d) {
            state.SkipWithError(("the datafile " + fault).c_str());
            return;
        }
        state.PauseTiming();
        unload_datafile(d);
        state.ResumeTiming();
    }
    std::size_t before = heap_in_use();
    DATAFILE *d = load();
    state.counters["kept_kb"] = static_cast<double>(heap_in_use() - before) / 1024.0;
    unload_datafile(d);
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadDatafile, data, "data.dat", dataobject::kinds)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDatafile, font, "font.dat", fontobject::kinds)->Unit(benchmark::kMillisecond);
