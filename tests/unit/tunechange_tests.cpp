// Tunes changed again and again on the game's own synthesiser (rendered
// offline, see mixdown.h), as M and the end of every tune do all session
// long: once every tune has played, a change opens no file that it leaves
// open and keeps no memory.
#include "mixdown.h"

#include "kubiral.h"

#include <allegro.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

namespace {

constexpr unsigned char tunecount = 10;
constexpr int changes = 50;
// Far below what a change that kept its file would keep: 4 kB of buffers
// for each of the two tune starts a change makes.
constexpr long long heapslack = 32 * 1024;

int open_files()
{
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    int n = 0;
    while (readdir(d))
        n++;
    closedir(d);
    return n;
}

long long heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

TEST(TuneChanges, LeaveNoFileOpenAndKeepNoMemory)
{
    std::string why;
    ASSERT_TRUE(mixdown_start(KUBIRAL_DATA_DIR, KUBIRAL_PATCHES, why)) << why;
    // Each tune once: whatever the synthesiser keeps of a tune is in by now.
    for (unsigned char n = 0; n < tunecount; n++)
        select_music(n);
    const int files = open_files();
    const long long heap = heap_in_use();
    for (int i = 0; i < changes; i++)
        select_music(randomtune);
    select_music(titletune);
    EXPECT_EQ(open_files(), files) << "files left open by " << changes + 1 << " tune changes";
    EXPECT_LT(heap_in_use() - heap, heapslack) << "bytes kept by " << changes + 1 << " tune changes";
    stop_midi();
}

}  // namespace
