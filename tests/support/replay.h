// Games replayed headless: a key script drives the real game ticks on a
// simulated 10 ms clock, and each lock leaves a text picture of the wall
// layer behind (replay.cpp). The planner that writes the long scripts is in
// replay_planner.cpp.
#ifndef REPLAY_H
#define REPLAY_H

#include <string>
#include <vector>

// The keys a player can hold in play, as bits.
enum heldkey : unsigned {
    hold_left = 1,
    hold_right = 2,
    hold_down = 4,
    hold_space = 8,
};

// Where the game's input comes from, one 10 ms tick at a time. Tick 0 is the
// first 10 ms after the play timers are installed.
class player {
public:
    virtual ~player() = default;
    virtual unsigned keys(int tick) = 0;  // heldkey bits held during the tick
    virtual bool pauses(int tick) = 0;    // P toggles the pause before the tick
    virtual int last_tick() const = 0;    // the game must have ended well after this
};

// A key script: "levelcount N", "clock SECOND", then lines of "FIRST-LAST key"
// or "TICK key" (key: left, right, down, space; "TICK pause" toggles the
// pause). '#' starts a comment.
struct keyscript {
    struct hold {
        int first, last;
        unsigned key;  // one heldkey bit
    };
    int levelcount = 20;
    long long clock = 1600000000;  // the clock's second when the game starts
    std::vector<hold> holds;
    std::vector<int> pauses;
};

// Throws std::runtime_error naming the line for anything it cannot read.
keyscript parse_script(const std::string &text);
std::string key_name(unsigned held);  // the script's word for one heldkey bit

class scriptplayer : public player {
public:
    explicit scriptplayer(const keyscript &script);
    unsigned keys(int tick) override;
    bool pauses(int tick) override;
    int last_tick() const override { return last; }

private:
    std::vector<unsigned> held;  // by tick
    std::vector<int> toggles;    // sorted
    int last = 0;
};

// What one lock left behind, as the dump shows it.
struct lockrecord {
    int tick;
    int score, count, level;
    std::vector<std::string> wall;  // rows 0-27 as wall_row gives them
};

struct gamerecord {
    std::vector<lockrecord> locks;
    std::vector<std::string> events;    // pause and resume lines, in dump order with the locks
    std::vector<std::string> problems;  // what went wrong on the way: the piece moved while paused...
    bool ended = false;                 // gameover raised within the allowed ticks
    bool won = false;                   // gratz raised
    int endtick = -1;
    std::vector<std::string> timersleft;  // installed when the game ended, by name
    std::string dump;
};

// Sets up a game as the main loop does, with the clock held at
// levelcount/clock, and runs the ticks until the game ends or `p` has been
// silent for a long while. Each replay starts from a clean game state.
gamerecord play_game(int levelcount, long long clock, player &p);
gamerecord replay(const keyscript &script);

// The first line where two dumps part, said readably (which lock, which row),
// or "" when they are the same.
std::string first_difference(const std::string &expected, const std::string &actual);

// ---- the planner (replay_planner.cpp)

// What the planner aims for with one piece.
enum class aim {
    tidy,      // a low, even stack without holes
    build,     // tidy, but clear no rows: full rows are kept for later
    clear,     // as many rows as this piece can clear
    keepwell,  // tidy in columns 1-9; column 10 only for a four-row clear
    giveup,    // hold down wherever the piece comes in
};

struct recipe {
    int levelcount;
    long long clock;
    aim (*aimfor)(int lock, int fourrowclears);  // by lock number from 0 and four-row clears so far
    int pauselock = -1;                          // pause while this piece falls...
    int pauserow = 0;                            // ...once it has reached this row...
    int pauseticks = 0;                          // ...for this long, holding keys that must do nothing
};

struct plannedgame {
    std::string script;  // the key script played, a comment line for each piece saying where it went
    gamerecord game;     // the game as it was played, to be compared with the script's replay
};
plannedgame plan_game(const std::string &name, const recipe &plan);

#endif
