// Ending the game: every wait stops short once the game is to end, the quit
// signals only ask for it, and the player's system volume is never touched.
#include "fakes.h"
#include "temp_folder.h"
#include "test_support.h"
#include "loader/loader.h"
#include "main/main.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Quitting : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        reset_game_state();
    }
    void TearDown() override { reset_game_state(); }
};

TEST_F(Quitting, HoldRestsInShortStepsAndStopsAtOnceWhenTheGameIsToEnd)
{
    EXPECT_TRUE(hold(4000));
    EXPECT_EQ(fake.rested_ms, 4000u);
    EXPECT_LE(*std::max_element(fake.rests.begin(), fake.rests.end()), 10u);

    fake.clear();
    fake.on_rest = [](unsigned int) {
        if (fake.rested_ms >= 50)
            quitting = 1;  // the close button, a signal, ESC in play
    };
    EXPECT_FALSE(hold(4000));
    EXPECT_EQ(fake.rested_ms, 50u);

    fake.clear();
    EXPECT_FALSE(hold(100));
    EXPECT_TRUE(fake.rests.empty());
}

TEST_F(Quitting, EscEndsTheGameWhileTheGameOverPictureIsUpAndOnlyThen)
{
    key[KEY_ESC] = 1;
    EXPECT_TRUE(hold(100)) << "without a picture ESC belongs to the title and the menu";
    pictureuntil = clock_ms() - 1;
    EXPECT_TRUE(hold(100)) << "the picture has gone";
    EXPECT_EQ(quitting, 0);

    pictureuntil = clock_ms() + 4000;
    EXPECT_FALSE(hold(100));
    EXPECT_EQ(quitting, 1);
}

TEST_F(Quitting, TheQuitSignalsOnlyAskTheGameToEnd)
{
    catch_quit_signals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        quitting = 0;
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(quitting, 1) << "signal " << signal;
    }
}

TEST_F(Quitting, TheMenuAndTheNameEntryGetNoKeyOnceTheGameIsToEnd)
{
    quitting = 1;
    unsigned pad = ~0u;
    EXPECT_EQ(wait_for_input(pad), 0);
    EXPECT_EQ(pad, 0u);
    EXPECT_TRUE(fake.rests.empty());
}

// ---- the system mixer is the player's

class SystemMixer : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        start_allegro_for_tests();
        reset_game_state();
        mixer = {96, 200};
    }
};

// Start-up sets the game's own volumes; the desktop's stays where the player
// put it, before, during and after the game, whichever way it ends.
TEST_F(SystemMixer, IsNeverTouched)
{
    for (const char *file : {"data.dat", "font.dat"})
        fs::copy_file(fs::path(KUBIRAL_DATA_DIR) / file, dir / file);
    auto unchanged = [] { return mixer.digi == 96 && mixer.midi == 200; };
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0)
                loaddatafile1();
            std::exit(unchanged() ? EXIT_SUCCESS : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode(EXIT_SUCCESS), "");
    EXPECT_EXIT(
        {
            set_volumes();
            leave_at_once();
        },
        ::testing::ExitedWithCode(EXIT_SUCCESS), "^$")
        << "the fake mixer says every change on stderr";
}

}  // namespace
