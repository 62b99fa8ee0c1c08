// The playfield: its layers, the collision tests, locking, levels and the
// line scan.
#include "kubiral.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <ctime>

signed char matrixbuf[matrixcells];
signed char matrixwall[matrixcells];
signed char matrix[matrixcells];

std::atomic<int> point{0};
int mulpnt = 50;
std::atomic<unsigned char> nodown{0};
std::atomic<int> count{0};
std::atomic<int> level{0};

const int gravityperiods[levels] = {300, 250, 230, 200, 180};

namespace {

constexpr int testrows = 26;        // the collision tests look at rows 0-25
constexpr int topzonerows = 4;      // a locked cell in rows 0-3 tops the game out
constexpr int firstpoints = 50;     // the first row of a lock scores 50, each further one 50 more
constexpr int levelupbanner = 300;  // where the level-up banner starts its climb
constexpr int topoutpause = 100;    // ms between the top-out and the game-over sequence
constexpr int completerest = 3000;  // ms the last frame of a completed game stays before the picture

std::atomic<std::time_t> lastseed{-1};  // the clock's second at the last reseed

bool occupied_wall(int column, int row) { return matrixwall[cellindex(column, row)] > 0; }
bool occupied_piece(int column, int row) { return matrixbuf[cellindex(column, row)] > 0; }

// True when a piece cell in columns first..last has a wall cell at (dx, dy) from it.
bool blocked(int dx, int dy, int first, int last)
{
    for (int column = first; column <= last; column++)
        for (int row = 0; row < testrows; row++)
            if (occupied_piece(column, row) && occupied_wall(column + dx, row + dy))
                return true;
    return false;
}

// The piece has come to rest: lock it and bring in the next one.
void bring_next_piece()
{
    piece_to_wall();
    playdrop1();
    yp = 0;
    reseed();
    current_piece = next_piece.load();
    next_piece = rand() % piecekinds;
    draw_next();
    xp = spawncolumn;
}

void remove_row(int row)
{
    for (int column = 1; column < matrixcols - 1; column++)
        matrixwall[cellindex(column, row)] = 0;
    // Rows 0 and 1 keep their content: row 1 is copied down but not emptied.
    for (int n = row; n >= 2; n--)
        for (int column = 1; column < matrixcols - 1; column++)
            matrixwall[cellindex(column, n)] = matrixwall[cellindex(column, n - 1)];
    compile_matrix();
    point += mulpnt;
    mulpnt += firstpoints;
    playbang();
}

enum class scanend { clear, topout };

// One pass from the floor up: removes the first full row it meets, or
// reports a locked cell in the top zone. Returns true when a row went.
bool scan_pass(bool topoutcounts, scanend &end)
{
    for (int row = floorrow - 1; row >= 0; row--) {
        int filled = 0;
        for (int column = 1; column < matrixcols - 1; column++) {
            if (matrixwall[cellindex(column, row)] == 0)
                continue;
            if (topoutcounts && row < topzonerows) {
                end = scanend::topout;
                return false;
            }
            if (++filled == matrixcols - 2) {
                remove_row(row);
                return true;
            }
        }
    }
    end = scanend::clear;
    return false;
}

// The line scan; with topoutcounts false a stack in the top zone is ignored.
void line_scan(bool topoutcounts)
{
    nodown = 1;
    scanend end = scanend::clear;
    while (scan_pass(topoutcounts, end)) {
    }
    if (end == scanend::topout) {
        hold(topoutpause);
        game_over();
        return;  // nodown stays 1 until the next game
    }
    nodown = 0;
}

// The last lock of the fifth level. Its rows are cleared and scored before
// the congratulations screen, so that the score shown and offered to the name
// entry is the whole score, and a stack in the top zone cannot start the
// game-over sequence while the game is being won.
void complete_game()
{
    count = 0;
    line_scan(false);
    render();
    stop_midi();
    hold(completerest);
    remove_int(render);
    remove_int(piece_down);
    stop_midi();
    remove_int(keyboard);
    gratz_screen();
}

}  // namespace

// Seeding again within the same second would deal the same kinds again: every
// piece locked in that second would be followed by one kind. So within a
// second the sequence goes on.
void reseed()
{
    std::time_t now = time(nullptr);
    if (lastseed.exchange(now) != now)
        srand(static_cast<unsigned>(now));
}

void prepare_matrix()
{
    std::fill(std::begin(matrixwall), std::end(matrixwall), 0);
    std::fill(std::begin(matrixbuf), std::end(matrixbuf), 0);
    for (int row = 0; row < matrixrows; row++) {
        matrixwall[cellindex(0, row)] = wallcode;
        matrixwall[cellindex(matrixcols - 1, row)] = wallcode;
    }
    for (int column = 0; column < matrixcols; column++)
        matrixwall[cellindex(column, floorrow)] = wallcode;
}

void compile_matrix()
{
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < drawnrows; row++) {
            int i = cellindex(column, row);
            matrix[i] = static_cast<signed char>(matrixbuf[i] + matrixwall[i]);
        }
}

bool collision_detect(signed char mode)
{
    switch (mode) {
    case downward:
        if (!blocked(0, 1, 0, matrixcols - 1))
            return false;
        bring_next_piece();
        return true;
    case rightward: return blocked(1, 0, 1, matrixcols - 2);
    case leftward: return blocked(-1, 0, 1, matrixcols - 1);
    default: return false;
    }
}

bool rotate_collision()
{
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < testrows; row++) {
            int i = cellindex(column, row);
            if (matrixbuf[i] != 0 && matrixwall[i] != 0)
                return true;
        }
    return false;
}

void piece_to_wall()
{
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < drawnrows; row++) {
            int i = cellindex(column, row);
            matrixwall[i] = static_cast<signed char>(matrixwall[i] + matrixbuf[i]);
            matrixbuf[i] = 0;
        }
    mulpnt = firstpoints;

    if (count != 1) {
        count--;
        check_full();
        return;
    }

    count = LEVELCOUNT.load();
    playtada();
    playtada();
    playtada();
    level++;
    if (level < levels) {
        levelpos = levelupbanner;
        install_int(piece_down, gravityperiods[level]);
        check_full();
        return;
    }
    complete_game();
}

void check_full() { line_scan(true); }
