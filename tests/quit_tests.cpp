// Ending the game: every wait stops short once the game is to end, the quit
// signals only ask for it, and every way out puts the player's system volume
// back as it was found.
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
    EXPECT_EQ(wait_for_key(), 0);
    EXPECT_TRUE(fake.rests.empty());
}

// ---- the system volume on every way out

class VolumeOnTheWayOut : public TempFolderTest {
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

// ESC, the close button and the quit signals all end the game by returning
// from its main function, that is through exit.
TEST_F(VolumeOnTheWayOut, AnOrderlyEndPutsItBack)
{
    EXPECT_EXIT(
        {
            set_volumes();
            std::exit(EXIT_SUCCESS);
        },
        ::testing::ExitedWithCode(EXIT_SUCCESS), "hardware volume 255 255\nhardware volume 96 200\n$");
}

TEST_F(VolumeOnTheWayOut, ALostDisplayPutsItBack)
{
    EXPECT_EXIT(
        {
            set_volumes();
            leave_at_once();
        },
        ::testing::ExitedWithCode(EXIT_SUCCESS), "hardware volume 255 255\nhardware volume 96 200\n$");
}

TEST_F(VolumeOnTheWayOut, AFatalStartUpErrorPutsItBack)
{
    // data.dat loads and the volume goes up; then font.dat is missing.
    fs::copy_file(fs::path(KUBIRAL_DATA_DIR) / "data.dat", dir / "data.dat");
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0)
                loaddatafile1();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "hardware volume 255 255\n.*font\\.dat is missing.*hardware volume 96 200\n$");
}

}  // namespace
