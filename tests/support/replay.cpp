// The replay driver: the game's own ticks called on a simulated clock, as
// the library's timer thread would call them, with keys from a player.
#include "replay.h"

#include "fakes.h"
#include "test_support.h"
#include "main/main.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <sstream>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------- key scripts

struct keyword {
    const char *name;
    unsigned key;
    int allegrokey;
};
const keyword keywords[] = {
    {"left", hold_left, KEY_LEFT},
    {"right", hold_right, KEY_RIGHT},
    {"down", hold_down, KEY_DOWN},
    {"space", hold_space, KEY_SPACE},
};
constexpr const char *pauseword = "pause";

[[noreturn]] void bad_line(int number, const std::string &line, const std::string &why)
{
    throw std::runtime_error("key script line " + std::to_string(number) + " \"" + line + "\": " + why);
}

// "12" or "12-40"; false for anything else.
bool read_range(const std::string &word, int &first, int &last)
{
    char *end = nullptr;
    long a = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || a < 0)
        return false;
    long b = a;
    if (*end == '-') {
        const char *from = end + 1;
        b = std::strtol(from, &end, 10);
        if (end == from)
            return false;
    }
    if (*end != '\0' || b < a)
        return false;
    first = static_cast<int>(a);
    last = static_cast<int>(b);
    return true;
}

// ---------------------------------------------------------------- the timer

// The library's timer queue as the fake sees it: slots in install order, each
// counting down its period; a period changed while installed keeps the time
// already run, as install_int does.
class timerqueue {
public:
    template <typename aftercall> void step(aftercall after)
    {
        for (slot &s : slots) {
            if (!s.proc)
                continue;
            s.counter -= tickperiod;
            while (s.proc && s.counter <= 0) {
                s.counter += s.speed;
                // The play frame only draws (and moves the level-up banner),
                // which a replay does not look at; left out, a whole game
                // replays in a fraction of the time.
                if (s.proc != &render)
                    s.proc();
                sync();
                if (!after())
                    return;
            }
        }
    }

    void sync()
    {
        for (slot &s : slots) {
            if (!s.proc)
                continue;
            auto now = fake.installed.find(s.proc);
            if (now == fake.installed.end()) {
                s = slot{};
            } else if (now->second != s.speed) {
                s.counter += now->second - s.speed;
                s.speed = now->second;
            }
        }
        for (; seen < fake.installs.size(); seen++) {
            timerproc proc = fake.installs[seen].proc;
            auto now = fake.installed.find(proc);
            if (now == fake.installed.end() || holds(proc))
                continue;
            auto empty = std::find_if(slots.begin(), slots.end(), [](const slot &s) { return !s.proc; });
            if (empty == slots.end())
                empty = slots.insert(slots.end(), slot{});
            *empty = {proc, now->second, now->second};
        }
    }

private:
    struct slot {
        timerproc proc = nullptr;
        long speed = 0;
        long counter = 0;
    };
    std::vector<slot> slots;
    size_t seen = 0;  // fake.installs already taken in

    bool holds(timerproc proc) const
    {
        return std::any_of(slots.begin(), slots.end(), [proc](const slot &s) { return s.proc == proc; });
    }
};

std::string timer_name(timerproc proc)
{
    const std::pair<timerproc, const char *> names[] = {
        {&render, "render"},         {&keyboard, "keyboard"},         {&keyboard_wait, "keyboard_wait"},
        {&piece_down, "piece_down"}, {&first_screen, "first_screen"},
    };
    for (const auto &[p, name] : names)
        if (p == proc)
            return name;
    return "another";
}

// ---------------------------------------------------------------- the game

// A gravity-only game tops out within a few minutes: a player silent for
// longer than this has left a game that will never end.
constexpr int silentticks = 60000;

// The clock that time() gives: the game's start plus the simulated time,
// rests inside the ticks included.
struct simclock {
    long long start;
    long long tickms = 0;
    void set() const { fake.clock = start + (tickms + static_cast<long long>(fake.rested_ms)) / 1000; }
};

// What the main loop does between the risk-level menu and the first tick.
// In the game the curtain and the tune draw from the generator first; a
// replay deals from the top of the sequence of its second, and plays no
// music, which would draw from it too.
void set_up_like_main(int levelcount, simclock &clock)
{
    reset_game_state();
    chosen.music = 0;
    LEVELCOUNT = levelcount;
    reset_for_game();
    // Whatever second the previous game in this process reseeded at, this
    // one reseeds at its own start.
    fake.clock = clock.start - 1;
    reseed();
    clock.set();
    fake.on_rest = [&clock](unsigned int) { clock.set(); };
    set_up_game();
    install_play_timers();
}

void hold_keys(unsigned keys)
{
    for (const keyword &k : keywords)
        key[k.allegrokey] = (keys & k.key) ? 1 : 0;
}

// Everything a paused game must leave alone.
struct frozen {
    std::vector<signed char> piece, wall;
    int x, y, o, kind, score, left;
    static frozen now()
    {
        return {{std::begin(matrixbuf), std::end(matrixbuf)},
                {std::begin(matrixwall), std::end(matrixwall)},
                xp,
                yp,
                r,
                current_piece,
                point,
                count};
    }
    bool operator==(const frozen &o2) const
    {
        return piece == o2.piece && wall == o2.wall && x == o2.x && y == o2.y && o == o2.o && kind == o2.kind &&
               score == o2.score && left == o2.left;
    }
};

lockrecord record_lock(int tick)
{
    lockrecord l{tick, point, count, level, {}};
    for (int row = 0; row < matrixrows; row++)
        l.wall.push_back(wall_row(row));
    return l;
}

const char *const dumpheading = "# After each lock: the tick it came in; score, count (pieces left in the level) and\n"
                                "# level; the wall layer, rows 00-27 of columns 0-11 ('.' empty, 1-7 locked pieces,\n"
                                "# 9 walls and floor). Pause and resume lines where P was pressed; the end last.\n";

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void append_lock(std::string &dump, int number, const lockrecord &l)
{
    dump += "lock " + std::to_string(number) + " tick " + std::to_string(l.tick) + "\n";
    dump += "score " + std::to_string(l.score) + " count " + std::to_string(l.count) + " level " +
            std::to_string(l.level) + "\n";
    for (int row = 0; row < matrixrows; row++)
        dump += two_digits(row) + " " + l.wall[row] + "\n";
}

}  // namespace

keyscript parse_script(const std::string &text)
{
    keyscript script;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); number++) {
        std::string content = line.substr(0, line.find('#'));
        std::istringstream words(content);
        std::string first, second, extra;
        if (!(words >> first))
            continue;
        if (!(words >> second) || (words >> extra))
            bad_line(number, line, "expected two words");
        if (first == "levelcount" || first == "clock") {
            char *end = nullptr;
            long long value = std::strtoll(second.c_str(), &end, 10);
            if (*end != '\0' || value <= 0)
                bad_line(number, line, "expected a positive number");
            if (first == "levelcount")
                script.levelcount = static_cast<int>(value);
            else
                script.clock = value;
            continue;
        }
        int from = 0, to = 0;
        if (!read_range(first, from, to))
            bad_line(number, line, "expected a tick or a range of ticks, FIRST-LAST");
        if (second == pauseword) {
            if (from != to)
                bad_line(number, line, "pause toggles at one tick");
            script.pauses.push_back(from);
            continue;
        }
        auto k =
            std::find_if(std::begin(keywords), std::end(keywords), [&](const keyword &w) { return second == w.name; });
        if (k == std::end(keywords))
            bad_line(number, line, "no key of that name (left, right, down, space, pause)");
        script.holds.push_back({from, to, k->key});
    }
    return script;
}

std::string key_name(unsigned held)
{
    for (const keyword &k : keywords)
        if (k.key == held)
            return k.name;
    return "?";
}

scriptplayer::scriptplayer(const keyscript &script) : toggles(script.pauses)
{
    std::sort(toggles.begin(), toggles.end());
    for (const keyscript::hold &h : script.holds)
        last = std::max(last, h.last);
    if (!toggles.empty())
        last = std::max(last, toggles.back());
    held.assign(static_cast<size_t>(last) + 1, 0);
    for (const keyscript::hold &h : script.holds)
        for (int t = h.first; t <= h.last; t++)
            held[t] |= h.key;
}

unsigned scriptplayer::keys(int tick) { return tick < static_cast<int>(held.size()) ? held[tick] : 0; }

bool scriptplayer::pauses(int tick) { return std::count(toggles.begin(), toggles.end(), tick) % 2 == 1; }

gamerecord play_game(int levelcount, long long clock, player &p)
{
    simclock simulated{clock};
    const int music = chosen.music;
    set_up_like_main(levelcount, simulated);
    timerqueue timers;
    timers.sync();

    gamerecord game;
    game.dump = dumpheading;
    int lastcount = count;
    int tick = 0;
    for (; tick <= p.last_tick() + silentticks && gameover == 0; tick++) {
        simulated.tickms = static_cast<long long>(tick + 1) * tickperiod;
        simulated.set();
        if (p.pauses(tick)) {
            // P pressed, and the play loop looking at once.
            press_key(actionkeys[pausekey]);
            play_step();
            std::string line = (paused ? "pause tick " : "resume tick ") + std::to_string(tick);
            game.events.push_back(line);
            game.dump += line + "\n";
        }
        hold_keys(p.keys(tick));
        bool pausedtick = paused == 1;
        frozen before = pausedtick ? frozen::now() : frozen{};
        timers.step([&] {
            if (count != lastcount) {  // every lock changes count: down by one, refilled, or 0 at the end
                lastcount = count;
                game.locks.push_back(record_lock(tick));
                append_lock(game.dump, static_cast<int>(game.locks.size()), game.locks.back());
            }
            return gameover == 0;
        });
        if (pausedtick && !(frozen::now() == before))
            game.problems.push_back("tick " + std::to_string(tick) + ": the game moved while paused");
    }
    release_keys();
    fake.on_rest = nullptr;
    chosen.music = music;

    game.ended = gameover == 1;
    game.won = gratz == 1;
    game.endtick = tick - 1;
    std::string end = "end tick " + std::to_string(game.endtick) + ": " +
                      (game.won     ? "won"
                       : game.ended ? "topped out"
                                    : "still playing") +
                      "; timers left:";
    for (const auto &installed : fake.installed)
        game.timersleft.push_back(timer_name(installed.first));
    std::sort(game.timersleft.begin(), game.timersleft.end());
    if (game.timersleft.empty())
        end += " none";
    for (const std::string &name : game.timersleft)
        end += " " + name;
    game.dump += end + "\n";
    return game;
}

gamerecord replay(const keyscript &script)
{
    scriptplayer p(script);
    return play_game(script.levelcount, script.clock, p);
}

namespace {

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "lock 7 tick 812" -> "lock 7"; the last such line at or before `at`.
std::string lock_of(const std::vector<std::string> &lines, size_t at)
{
    for (size_t i = std::min(at + 1, lines.size()); i-- > 0;)
        if (lines[i].rfind("lock ", 0) == 0)
            return lines[i].substr(0, lines[i].find(" tick"));
    return "the start, before the first lock";
}

std::string what_line(const std::string &line)
{
    if (line.rfind("lock ", 0) == 0)
        return "the tick of the lock";
    if (line.rfind("score ", 0) == 0)
        return "score, count and level";
    if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[0])))
        return "wall row " + line.substr(0, 2);
    return "the pause or the end";
}

}  // namespace

std::string first_difference(const std::string &expected, const std::string &actual)
{
    std::vector<std::string> want = split_lines(expected), got = split_lines(actual);
    size_t n = std::min(want.size(), got.size());
    size_t i = 0;
    while (i < n && want[i] == got[i])
        i++;
    if (i == n && want.size() == got.size())
        return "";
    std::ostringstream out;
    const std::string &reference = i < want.size() ? want[i] : got[i];
    out << "first difference at dump line " << i + 1 << ", in " << lock_of(want, i) << ", " << what_line(reference)
        << ":\n"
        << "  expected: " << (i < want.size() ? want[i] : "(the dump ends here)") << "\n"
        << "  actual:   " << (i < got.size() ? got[i] : "(the dump ends here)");
    if (i < n && want[i].rfind("lock ", 0) == 0) {
        // A lock at another tick: say whether the game itself went otherwise.
        size_t j = i;
        while (j < n && (want[j] == got[j] || want[j].rfind("lock ", 0) == 0))
            j++;
        if (j < n)
            out << "\nthe walls and scores first part in " << lock_of(want, j) << ", " << what_line(want[j]);
        else if (want.size() == got.size())
            out << "\nonly the ticks differ: the walls and scores are the same";
    }
    return out.str();
}
