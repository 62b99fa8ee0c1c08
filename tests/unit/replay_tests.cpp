// Whole games replayed headless. Each game under tests/support/replays/ is a key
// script, NAME.keys (which key is held during which 10 ms tick), and the dump
// it must give, NAME.dump (after each lock: the wall layer, score, count and
// level). The real input, input-delay and gravity ticks run on a simulated
// clock with time() held to it, so a game of minutes replays in a moment and
// deals the same pieces every time.
//
// After an intended change to the game, rewrite the dumps and read the diff:
//     KUBIRAL_REPLAY_UPDATE=1 ctest --test-dir build -R Replay; git diff tests/support/replays/
// The long scripts are written by a planner (replay_planner.cpp), not by hand:
//     build/tests/replay_tests --plan [NAME...]
// plays each planned game anew and rewrites its .keys and .dump.
#include "fakes.h"
#include "replay.h"
#include "test_support.h"
#include "main/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string replaydir = KUBIRAL_REPLAY_DIR;

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool updating()
{
    const char *v = std::getenv("KUBIRAL_REPLAY_UPDATE");
    return v && *v && std::string(v) != "0";
}

// ---------------------------------------------------------------- what each game is for

constexpr int riskone = 20;  // pieces per level at the lowest risk
constexpr int risktwo = 50;
constexpr int wholegame = levels * riskone;
constexpr int fourrowpoints = 50 + 100 + 150 + 200;

// Each returns "" when the game shows what it is kept for, else what is missing.
std::string won_at_risk_one(const gamerecord &g)
{
    if (!g.won || g.locks.size() != wholegame)
        return "not won in " + std::to_string(wholegame) + " locks";
    const lockrecord &last = g.locks.back();
    if (last.count != 0 || last.level != levels)
        return "the last lock does not show count 0 and level 5";
    return "";
}

std::string topped_out(const gamerecord &g)
{
    if (!g.ended || g.won)
        return "did not top out";
    if (!g.timersleft.empty())
        return "the game-over sequence left play timers installed";
    return "";
}

std::string cleared_four_rows(const gamerecord &g)
{
    int before = 0;
    for (const lockrecord &l : g.locks) {
        if (l.score - before == fourrowpoints)
            return topped_out(g);
        before = l.score;
    }
    return "no lock cleared four rows";
}

std::string last_piece_cleared_rows(const gamerecord &g)
{
    std::string won = won_at_risk_one(g);
    if (!won.empty())
        return won;
    if (g.locks.back().score == g.locks[g.locks.size() - 2].score)
        return "the last piece cleared no row";
    return "";
}

std::string paused_in_the_middle(const gamerecord &g)
{
    auto has = [&](const char *word) {
        return std::any_of(g.events.begin(), g.events.end(),
                           [&](const std::string &e) { return e.rfind(word, 0) == 0; });
    };
    if (!has("pause") || !has("resume"))
        return "no pause and resume";
    return topped_out(g);
}

// ---------------------------------------------------------------- the games

struct replaygame {
    const char *name;
    std::string (*check)(const gamerecord &);
    std::optional<recipe> planned;  // none: the script is written by hand
};

// Planned games: the win and the last piece's rows at the lowest risk; the
// four-row clear keeps column 10 free until a bar fills it, then gives up.
constexpr int buildfrom = wholegame - 12;  // the last pieces but one keep their full rows
constexpr int pauselock = 6;               // the seventh piece is paused while it falls...
constexpr int pauserow = 8;                // ...from this row...
constexpr int pauseticks = 250;            // ...for 2.5 s, with keys held
constexpr int pausegiveup = 24;            // after a level-up the rest are held down

const replaygame games[] = {
    {"win", won_at_risk_one, recipe{riskone, 1600000000, [](int, int) { return aim::tidy; }}},
    {"topout", topped_out, std::nullopt},
    {"fourrows", cleared_four_rows,
     recipe{risktwo, 1600100000, [](int, int fours) { return fours == 0 ? aim::keepwell : aim::giveup; }}},
    {"lastclears", last_piece_cleared_rows,
     recipe{riskone, 1600200000,
            [](int lock, int) {
                return lock < buildfrom ? aim::tidy : lock < wholegame - 1 ? aim::build : aim::clear;
            }}},
    {"pause", paused_in_the_middle,
     recipe{riskone, 1600300000, [](int lock, int) { return lock < pausegiveup ? aim::tidy : aim::giveup; }, pauselock,
            pauserow, pauseticks}},
};

// gtest names a failing game by this.
void PrintTo(const replaygame &game, std::ostream *out) { *out << game.name; }

std::string keys_path(const std::string &name) { return replaydir + "/" + name + ".keys"; }
std::string dump_path(const std::string &name) { return replaydir + "/" + name + ".dump"; }

class Replay : public ::testing::TestWithParam<replaygame> {
protected:
    void SetUp() override { start_allegro_for_tests(); }
    void TearDown() override { reset_game_state(); }
};

}  // namespace

TEST_P(Replay, GivesItsDump)
{
    const replaygame &game = GetParam();
    gamerecord g = replay(parse_script(read_text(keys_path(game.name))));

    EXPECT_TRUE(g.ended) << "still playing at tick " << g.endtick;
    EXPECT_EQ(g.problems, std::vector<std::string>{});
    EXPECT_EQ(game.check(g), "") << "the " << game.name << " game no longer shows what it is kept for; "
                                 << (game.planned ? "build/tests/replay_tests --plan " + std::string(game.name) +
                                                        " plans it anew"
                                                  : std::string("its script is written by hand"));
    if (updating()) {
        write_text(dump_path(game.name), g.dump);
        std::cout << "rewrote " << dump_path(game.name) << "\n";
        return;
    }
    std::string difference = first_difference(read_text(dump_path(game.name)), g.dump);
    if (!difference.empty())
        ADD_FAILURE() << "the " << game.name << " game no longer replays as tests/support/replays/" << game.name
                      << ".dump has it; " << difference
                      << "\n(after an intended change, KUBIRAL_REPLAY_UPDATE=1 ctest -R Replay rewrites the dumps)";
}

namespace {
std::string game_name(const ::testing::TestParamInfo<replaygame> &game) { return game.param.name; }
}  // namespace

INSTANTIATE_TEST_SUITE_P(Games, Replay, ::testing::ValuesIn(games), game_name);

// ---------------------------------------------------------------- the driver itself

namespace {

class ReplayDriver : public ::testing::Test {
protected:
    void SetUp() override { start_allegro_for_tests(); }
    void TearDown() override { reset_game_state(); }
};

const char *const shortgame = "levelcount 20\nclock 1500000000\n0-5000 down\n";

}  // namespace

TEST_F(ReplayDriver, ScriptsAreReadLineByLine)
{
    keyscript s = parse_script("# a comment\n"
                               "levelcount 50\n"
                               "clock 1234567890   # the start\n"
                               "\n"
                               "3-9 left\n"
                               "12 space\n"
                               "40 pause\n"
                               "  7-7 down\n");
    EXPECT_EQ(s.levelcount, 50);
    EXPECT_EQ(s.clock, 1234567890);
    const keyscript::hold want[] = {{3, 9, hold_left}, {12, 12, hold_space}, {7, 7, hold_down}};
    ASSERT_EQ(s.holds.size(), std::size(want));
    for (size_t i = 0; i < s.holds.size(); i++)
        EXPECT_EQ(std::tie(s.holds[i].first, s.holds[i].last, s.holds[i].key),
                  std::tie(want[i].first, want[i].last, want[i].key))
            << "line " << i;
    EXPECT_EQ(s.pauses, std::vector<int>{40});

    const char *const bad[] = {"3-9 jump",   "9-3 left",  "3- left",      "-3 left",    "x left",
                               "3 left now", "3-5 pause", "levelcount 0", "clock soon", "left"};
    for (const char *line : bad) {
        SCOPED_TRACE(line);
        try {
            parse_script(std::string("levelcount 20\n") + line + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

// Whatever ran before in the process (another game, another second), a
// script gives one game.
TEST_F(ReplayDriver, TheSameScriptGivesTheSameGameTwice)
{
    keyscript s = parse_script(shortgame);
    std::string first = replay(s).dump;
    replay(parse_script(read_text(keys_path("pause"))));
    EXPECT_EQ(replay(s).dump, first);
}

// time() follows the simulated clock: each new piece reseeds once its second
// has come, and the game-over sequence's rests move the clock on as well.
TEST_F(ReplayDriver, TheClockRunsWithTheTicksAndReseedsAsTheGameDoes)
{
    keyscript s = parse_script(shortgame);
    gamerecord g = replay(s);
    ASSERT_TRUE(g.ended);
    ASSERT_GE(g.locks.size(), 5u);
    std::vector<unsigned> seconds;  // where a reseed must have been: the start, then each lock's second
    seconds.push_back(static_cast<unsigned>(s.clock));
    for (size_t i = 0; i + 1 < g.locks.size(); i++)  // the last lock tops out, with rests before its reseed
        seconds.push_back(static_cast<unsigned>(s.clock + (g.locks[i].tick + 1) * tickperiod / 1000));
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    ASSERT_GE(seconds.size(), 5u);
    for (unsigned second : seconds)
        EXPECT_EQ(std::count(fake.seeds.begin(), fake.seeds.end(), second), 1) << second;
    EXPECT_TRUE(std::is_sorted(fake.seeds.begin(), fake.seeds.end()));
    EXPECT_EQ(std::adjacent_find(fake.seeds.begin(), fake.seeds.end()), fake.seeds.end()) << "a second seeded twice";
    // The game-over sequence rests 1.6 s before it reseeds for its curtain.
    long long endsecond = s.clock + ((g.endtick + 1) * tickperiod + 1600) / 1000;
    EXPECT_EQ(std::count(fake.seeds.begin(), fake.seeds.end(), static_cast<unsigned>(endsecond)), 1);
}

// A key more changes the game from its first lock on; a dump that parts from
// the stored one is reported by its lock and line.
TEST_F(ReplayDriver, AChangedGameIsReportedByLockAndRow)
{
    std::string plain = replay(parse_script(shortgame)).dump;
    std::string turned = replay(parse_script(std::string(shortgame) + "0 space\n")).dump;
    EXPECT_NE(first_difference(plain, turned).find(", in lock 1, "), std::string::npos)
        << first_difference(plain, turned);

    std::string edited = plain;
    size_t row = edited.find("\n22 ", edited.find("lock 2 ")) + 1;
    ASSERT_NE(row, std::string::npos);
    edited[row + 3 + 5] = '7';
    std::string line = plain.substr(row, plain.find('\n', row) - row);
    std::string difference = first_difference(plain, edited);
    EXPECT_NE(difference.find(", in lock 2, wall row 22:\n  expected: " + line +
                              "\n  actual:   " + edited.substr(row, line.size())),
              std::string::npos)
        << difference;

    EXPECT_EQ(first_difference(plain, plain), "");
    std::string shorter = plain.substr(0, plain.find("lock 2 "));
    EXPECT_NE(first_difference(plain, shorter).find("in lock 2, the tick of the lock:\n  expected: lock 2 tick"),
              std::string::npos)
        << first_difference(plain, shorter);
    EXPECT_NE(first_difference(plain, shorter).find("actual:   (the dump ends here)"), std::string::npos);
}

// ---------------------------------------------------------------- writing the planned scripts

namespace {

constexpr int plantries = 40;  // start seconds tried until a game shows what it is for

int plan_games(const std::vector<std::string> &wanted)
{
    start_allegro_for_tests();
    int failures = 0;
    for (const replaygame &game : games) {
        if (!game.planned || (!wanted.empty() && std::find(wanted.begin(), wanted.end(), game.name) == wanted.end()))
            continue;
        recipe plan = *game.planned;
        std::string missing;
        bool written = false;
        for (int attempt = 0; attempt < plantries && !written; attempt++, plan.clock++) {
            plannedgame p = plan_game(game.name, plan);
            missing = game.check(p.game);
            if (missing.empty() && !p.game.problems.empty())
                missing = p.game.problems.front();
            if (!missing.empty())
                continue;
            gamerecord again = replay(parse_script(p.script));
            std::string difference = first_difference(p.game.dump, again.dump);
            if (!difference.empty()) {
                std::cerr << game.name << ": the script does not replay the planned game: " << difference << "\n";
                return 1;
            }
            write_text(keys_path(game.name), p.script);
            write_text(dump_path(game.name), p.game.dump);
            std::cout << game.name << ": clock " << plan.clock << ", " << p.game.locks.size() << " locks, score "
                      << p.game.locks.back().score << ", " << p.game.endtick + 1 << " ticks\n";
            written = true;
        }
        if (!written) {
            std::cerr << game.name << ": no start second in " << plantries << " gave it: " << missing << "\n";
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--plan")
        return plan_games(std::vector<std::string>(argv + 2, argv + argc));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
