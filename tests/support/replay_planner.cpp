// A simple planner that plays the game through the replay driver and writes
// down the keys it held: for each piece it picks an orientation and a column
// by a few stack measures, turns the piece, moves it and holds it down.
#include "replay.h"

#include "kubiral.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>

namespace {

constexpr int orientations = 4;
constexpr int wellfirst = 1;  // the well's columns, walls left out
constexpr int welllast = matrixcols - 2;
constexpr int maxticks = 200000;  // over half an hour of play: a planned game ends long before

// What the stack measures weigh: height, holes and bumps cost, cleared rows
// pay, by an amount that depends on the aim.
constexpr double heightcost = 0.51;
constexpr double holecost = 0.36;
constexpr double bumpcost = 0.18;
constexpr double rowpay = 0.76;      // tidy: rows are welcome
constexpr double rowkeep = -5.0;     // build: a cleared row costs
constexpr double rowchase = 100.0;   // clear: rows before anything else
constexpr double fourrowpay = 1000;  // keepwell: the four-row clear it waits for
constexpr double movecost = 0.001;   // ties go to fewer turns and moves, so that the keys stay few
constexpr int fourrows = 4;
constexpr int fourrowpoints = 50 + 100 + 150 + 200;

const char *const kindnames[piecekinds] = {"t", "l", "o", "s", "z", "dl", "tl"};
const char *const aimnames[] = {"tidy", "build", "clear", "keepwell", "giveup"};

struct cellat {
    int dx, dy;
    bool operator==(const cellat &o) const { return dx == o.dx && dy == o.dy; }
};
using shape = std::array<cellat, 4>;

// The game's own stamps, read through the falling-piece layer, which is put
// back as it was: the game must not see that the planner looked.
const shape &shape_of(int kind, int o)
{
    static shape shapes[piecekinds][orientations];
    static bool read = false;
    if (!read) {
        read = true;
        constexpr int origin = 8;
        std::vector<signed char> kept(std::begin(matrixbuf), std::end(matrixbuf));
        for (int k = 0; k < piecekinds; k++)
            for (int turn = 0; turn < orientations; turn++) {
                stamp_piece(k, origin, origin, turn + 1);
                int n = 0;
                for (int column = 0; column < matrixcols; column++)
                    for (int row = 0; row < matrixrows; row++)
                        if (matrixbuf[cellindex(column, row)] && n < 4)
                            shapes[k][turn][n++] = {column - origin, row - origin};
            }
        std::copy(kept.begin(), kept.end(), std::begin(matrixbuf));
    }
    return shapes[kind][o - 1];
}

// The wall layer as the planner sees it: walls, floor and locked cells.
struct board {
    bool filled[matrixcols][floorrow + 1];

    static board now()
    {
        board b;
        for (int column = 0; column < matrixcols; column++)
            for (int row = 0; row <= floorrow; row++)
                b.filled[column][row] = matrixwall[cellindex(column, row)] > 0;
        return b;
    }

    bool fits(int kind, int o, int x, int top) const
    {
        for (const cellat &c : shape_of(kind, o)) {
            int column = x + c.dx, row = top + c.dy;
            if (column < 0 || column >= matrixcols || row < 0 || row > floorrow || filled[column][row])
                return false;
        }
        return true;
    }

    // Locks the piece where it comes to rest and clears the full rows;
    // returns how many.
    int drop(int kind, int o, int x, int top)
    {
        while (fits(kind, o, x, top + 1))
            top++;
        for (const cellat &c : shape_of(kind, o))
            filled[x + c.dx][top + c.dy] = true;
        int cleared = 0;
        for (int row = floorrow - 1; row >= 0;) {
            bool full = true;
            for (int column = wellfirst; column <= welllast; column++)
                full = full && filled[column][row];
            if (!full) {
                row--;
                continue;
            }
            cleared++;
            for (int above = row; above > 0; above--)
                for (int column = wellfirst; column <= welllast; column++)
                    filled[column][above] = filled[column][above - 1];
            for (int column = wellfirst; column <= welllast; column++)
                filled[column][0] = false;
        }
        return cleared;
    }

    int height(int column) const
    {
        for (int row = 0; row < floorrow; row++)
            if (filled[column][row])
                return floorrow - row;
        return 0;
    }

    int holes() const
    {
        int n = 0;
        for (int column = wellfirst; column <= welllast; column++)
            for (int row = floorrow - height(column); row < floorrow; row++)
                n += !filled[column][row];
        return n;
    }

    bool uses_column(int kind, int o, int x, int column) const
    {
        for (const cellat &c : shape_of(kind, o))
            if (x + c.dx == column)
                return true;
        return false;
    }
};

// The usual measures of a good stack: low, even, no holes, rows cleared.
double stack_value(const board &b, int cleared, aim a)
{
    int last = a == aim::keepwell ? welllast - 1 : welllast;  // the kept well is meant to be deep
    int total = 0, bumps = 0;
    for (int column = wellfirst; column <= last; column++) {
        total += b.height(column);
        if (column < last)
            bumps += std::abs(b.height(column) - b.height(column + 1));
    }
    double rows = a == aim::build ? rowkeep : a == aim::clear ? rowchase : rowpay;
    return rows * cleared - heightcost * total - holecost * b.holes() - bumpcost * bumps;
}

struct placement {
    int o = 0, x = 0;
    int turns = 0;
    bool found = false;
};

// Turning happens where the piece is, then the moves; each stage must fit
// there and a row or two lower, where gravity may have taken the piece.
bool reachable(const board &b, int kind, int o, int x, int turns)
{
    constexpr int slack = 2;
    for (int dy = 0; dy <= slack; dy++) {
        int top = yp + dy;
        int step = r;
        for (int t = 0; t < turns; t++) {
            step = step % orientations + 1;
            if (!b.fits(kind, step, xp, top))
                return false;
        }
        for (int column = std::min<int>(xp, x); column <= std::max<int>(xp, x); column++)
            if (!b.fits(kind, o, column, top))
                return false;
    }
    return true;
}

placement choose(int kind, aim a)
{
    board now = board::now();
    placement best;
    double bestvalue = 0;
    std::vector<shape> tried;
    for (int turns = 0; turns < orientations; turns++) {
        int o = (r - 1 + turns) % orientations + 1;
        if (std::find(tried.begin(), tried.end(), shape_of(kind, o)) != tried.end())
            continue;  // the same picture with fewer turns was tried already
        tried.push_back(shape_of(kind, o));
        for (int x = -3; x < matrixcols; x++) {
            if (!reachable(now, kind, o, x, turns))
                continue;
            board after = now;
            int cleared = after.drop(kind, o, x, yp);
            bool fourrowclear = cleared == fourrows;
            if (a == aim::keepwell && now.uses_column(kind, o, x, welllast) && !fourrowclear)
                continue;
            double value = stack_value(after, cleared, a) - movecost * (turns + std::abs(x - xp));
            if (a == aim::keepwell && fourrowclear)
                value += fourrowpay;
            if (!best.found || value > bestvalue) {
                best = {o, x, turns, true};
                bestvalue = value;
            }
        }
    }
    return best;
}

class plannerplayer : public player {
public:
    explicit plannerplayer(const recipe &wanted) : plan(wanted) {}

    bool pauses(int tick) override
    {
        if (pausing) {
            if (tick < pausestart + plan.pauseticks)
                return false;
            pausing = false;
            toggles.push_back(tick);
            return true;
        }
        if (pausedone || locks_done() != plan.pauselock || yp < plan.pauserow)
            return false;
        pausing = pausedone = true;
        pausestart = tick;
        toggles.push_back(tick);
        return true;
    }

    unsigned keys(int tick) override
    {
        unsigned held = pausing ? pause_keys(tick) : play_keys(tick);
        if (static_cast<int>(record.size()) <= tick)
            record.resize(tick + 1, 0);
        record[tick] = held;
        return held;
    }

    int last_tick() const override { return maxticks; }

    std::string script(const std::string &name) const;

private:
    recipe plan;
    int planned = -1;  // the lock number planned for
    int lastpoint = 0;
    int fourrowclears = 0;
    aim current = aim::tidy;
    placement target;
    bool pausing = false, pausedone = false;
    int pausestart = 0;
    std::vector<unsigned> record;  // keys by tick
    std::vector<int> toggles;
    std::multimap<int, std::string> notes;  // comment lines by tick

    // Pieces locked so far; the falling piece is the next lock.
    static int locks_done() { return level * LEVELCOUNT + LEVELCOUNT - count; }

    // Keys that a paused game must ignore, one after another.
    unsigned pause_keys(int tick) const
    {
        const unsigned cycle[] = {hold_left, hold_space, hold_right, hold_down};
        constexpr int each = 25;
        return cycle[(tick - pausestart) / each % std::size(cycle)];
    }

    unsigned play_keys(int tick)
    {
        int lock = locks_done();
        if (lock != planned)
            plan_piece(lock, tick);
        if (current == aim::giveup || !target.found)
            return hold_down;
        if (r != target.o)
            return hold_space;
        if (xp < target.x)
            return hold_right;
        if (xp > target.x)
            return hold_left;
        return hold_down;
    }

    void plan_piece(int lock, int tick)
    {
        if (point - lastpoint == fourrowpoints)  // the last lock cleared four rows
            fourrowclears++;
        lastpoint = point;
        planned = lock;
        int kind = current_piece;
        current = plan.aimfor(lock, fourrowclears);
        std::ostringstream note;
        note << "# lock " << lock + 1 << ": " << kindnames[kind];
        if (current == aim::giveup) {
            target = {};
            note << " held down where it comes in";
        } else {
            target = choose(kind, current);
            if (target.found)
                note << " to column " << target.x << ", orientation " << target.o << " (" << aimnames[int(current)]
                     << ")";
            else
                note << " has nowhere to go: held down";
        }
        notes.emplace(tick, note.str());
    }
};

std::string plannerplayer::script(const std::string &name) const
{
    // By tick; at one tick the note comes first, then the pause, then the keys.
    std::multimap<int, std::string> lines = notes;
    for (int t : toggles)
        lines.emplace(t, std::to_string(t) + " pause");
    const unsigned keyorder[] = {hold_left, hold_right, hold_down, hold_space};
    for (unsigned k : keyorder) {
        int first = -1;
        for (int t = 0; t <= static_cast<int>(record.size()); t++) {
            bool held = t < static_cast<int>(record.size()) && (record[t] & k);
            // A key held on into the next piece starts a new line under its note.
            bool newpiece = first >= 0 && notes.count(t) > 0;
            if (first >= 0 && (!held || newpiece)) {
                std::string range = std::to_string(first);
                if (t - 1 > first)
                    range += "-" + std::to_string(t - 1);
                lines.emplace(first, range + " " + key_name(k));
                first = -1;
            }
            if (held && first < 0)
                first = t;
        }
    }
    std::ostringstream out;
    out << "# The " << name << " game, as written by replay_tests --plan: which key is held during\n"
        << "# which 10 ms tick (FIRST-LAST key, tick 0 the game's first); TICK pause toggles the pause.\n"
        << "levelcount " << plan.levelcount << "\n"
        << "clock " << plan.clock << "\n";
    for (const auto &[tick, line] : lines)
        out << line << "\n";
    return out.str();
}

}  // namespace

plannedgame plan_game(const std::string &name, const recipe &plan)
{
    plannerplayer p(plan);
    plannedgame planned;
    planned.game = play_game(plan.levelcount, plan.clock, p);
    planned.script = p.script(name);
    return planned;
}
