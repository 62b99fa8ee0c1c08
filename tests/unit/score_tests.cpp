// The score file, the table, the board and the name entry, with the packfile
// layer for real in a folder of each test's own.
#include "fakes.h"
#include "stderr_capture.h"
#include "kubiral_config.h"
#include "temp_folder.h"
#include "test_support.h"
#include "main/main.h"
#include "score/score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string defaulttable = "ZENKOR 0000700ZENKOR 0000600ZENKOR 0000500ZENKOR 0000400"
                                 "ZENKOR 0000300ZENKOR 0000200ZENKOR 0000100";
const std::string othertable = "ALICE  0009000BOB    0004000CAROL  0002500DAVE   0001000"
                               "EVE    0000500FRANK  0000200GRACE  0000050";

std::string sealed(std::string bytes)
{
    unsigned char sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return bytes + static_cast<char>(sum);
}

// A file as the packfile layer hands it over; nothing when it cannot be opened.
std::optional<std::string> packed(const char *name = "user.dat")
{
    PACKFILE *f = pack_fopen(name, F_READ);
    if (!f)
        return std::nullopt;
    char bytes[256];
    long got = pack_fread(bytes, sizeof bytes, f);
    pack_fclose(f);
    return std::string(bytes, got);
}

void put_packed(const std::string &bytes, const char *name = "user.dat")
{
    PACKFILE *f = pack_fopen(name, F_WRITE);
    ASSERT_NE(f, nullptr);
    pack_fwrite(bytes.data(), bytes.size(), f);
    pack_fclose(f);
}

std::string field(const char *f) { return std::string(f, 7); }

// The table in memory in the file's layout.
std::string table_text()
{
    std::string s;
    for (const scoreentry &e : table)
        s += field(e.name) + field(e.digits);
    return s;
}

void expect_values_match_digits()
{
    for (int k = 0; k < tableentries; k++)
        EXPECT_EQ(table[k].value, pointstoint(table[k].digits)) << "entry " << k;
}

bool folder_has(const char *name) { return fs::exists(fs::symlink_status(name)); }

// The bytes on disk, as they are; nothing when the file cannot be read.
std::optional<std::string> raw(const fs::path &name)
{
    std::ifstream f(name, std::ios::binary);
    if (!f)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void put_raw(const std::string &bytes, const fs::path &name) { std::ofstream(name, std::ios::binary) << bytes; }

// Names in a folder that begin like the score file's temporary files, of
// whatever make.
std::vector<std::string> temporaries(const fs::path &folder = ".", const std::string &stem = "user.dat.tmp")
{
    std::vector<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.path().filename().string().compare(0, stem.size(), stem) == 0)
            found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

using names = std::vector<std::string>;

constexpr unsigned hangseconds = 20;  // a call that hangs is ended by an alarm, not waited on

// ---- the player at the keyboard

// Whenever the game waits for a key, the next key of the script is typed into
// the library's keyboard buffer. A game that waits for more keys than the
// script holds gets Enter, so a test never hangs, and the overread shows it.
std::deque<int> script;
int overreads = 0;

constexpr int keycode(int scancode, int character) { return scancode << 8 | character; }
const int enter = keycode(KEY_ENTER, '\r');
const int backspace = keycode(KEY_BACKSPACE, '\b');
const int escape = keycode(KEY_ESC, 27);

int letter(char c)
{
    if (c >= 'A' && c <= 'Z')
        return keycode(KEY_A + (c - 'A'), c);
    return keycode(KEY_SPACE, static_cast<unsigned char>(c));  // the scancode plays no part
}

std::vector<int> letters(const std::string &s)
{
    std::vector<int> keys;
    for (char c : s)
        keys.push_back(letter(c));
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void type_next_key()
{
    if (script.empty()) {
        overreads++;
        simulate_keypress(enter);
        return;
    }
    simulate_keypress(script.front());
    script.pop_front();
}

int typist_init() { return 0; }
void typist_exit() {}

KEYBOARD_DRIVER typist = {AL_ID('T', 'Y', 'P', 'E'),
                          "typist",
                          "typist",
                          "typist",
                          FALSE,
                          typist_init,
                          typist_exit,
                          nullptr,
                          nullptr,
                          nullptr,
                          type_next_key,
                          nullptr,
                          nullptr,
                          nullptr};

void player_types(const std::vector<int> &keys)
{
    script.assign(keys.begin(), keys.end());
    overreads = 0;
}

// ---- folders that refuse writes

constexpr uid_t nobody = 65534;

// The folder as a player without the right to write it sees it. Root passes
// every permission check, so it also takes an ordinary user's file identity.
class unwritable_folder {
public:
    unwritable_folder()
    {
        chmod(".", 0555);
        if (geteuid() == 0)
            setfsuid(nobody);
    }
    ~unwritable_folder()
    {
        if (geteuid() == 0)
            setfsuid(0);
        chmod(".", 0755);
    }
    bool refuses_writes() const
    {
        FILE *probe = std::fopen("probe", "w");
        if (probe)
            std::fclose(probe);
        return !probe;
    }
};

// A disk with room for only so many bytes of any file.
class full_disk {
public:
    explicit full_disk(rlim_t room)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldhandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {room, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~full_disk()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldhandler);
    }

private:
    rlimit saved;
    void (*oldhandler)(int);
};

// A score file that its player cannot read. Root reads every file, so it
// also takes an ordinary user's file identity, in a folder that user may
// write.
class unreadable_file {
public:
    unreadable_file()
    {
        chmod("user.dat", 0);
        if (geteuid() == 0) {
            chmod(".", 0777);
            setfsuid(nobody);
        }
    }
    ~unreadable_file()
    {
        if (geteuid() == 0)
            setfsuid(0);
        chmod(".", 0755);
    }
    bool refuses_reads() const
    {
        FILE *probe = std::fopen("user.dat", "rb");
        if (probe)
            std::fclose(probe);
        return !probe;
    }
};

// ---- fixture

class Score : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        start_allegro_for_tests();
        reset_game_state();
        chmod(dir.c_str(), 0755);
        enter_folder();
        packfile_password(packpassword);
        std::memset(table, 0, sizeof table);
        tableunsaved = false;
        scoresinmemory = false;
        keyboard_driver = &typist;
        clear_keybuf();
        player_types({});
        // The game looks into the keyboard buffer between short rests.
        fake.on_rest = [](unsigned int ms) {
            if (ms == keylookrest && !keypressed())
                type_next_key();
        };
        clear_to_color(screen, 0);
    }

    void TearDown() override
    {
        keyboard_driver = nullptr;
        TempFolderTest::TearDown();
    }

    // The table as the game has it after reading a file of this content.
    void read_table(const std::string &content)
    {
        put_packed(sealed(content));
        read_scores();
        ASSERT_EQ(table_text(), content);
    }
};

// ---- the score file

TEST_F(Score, FirstRunWritesTheDefaultFileEncipheredAndShowsIt)
{
    EXPECT_EQ(generate_checksum(defaulttable.c_str()), 27);

    read_scores();

    EXPECT_EQ(packed(), defaulttable + '\x1b');
    EXPECT_EQ(fs::file_size("user.dat"), 99u);
    EXPECT_EQ(temporaries(), names{});
    EXPECT_EQ(table_text(), defaulttable);
    for (int k = 0; k < tableentries; k++)
        EXPECT_EQ(table[k].value, 700 - 100 * k);

    // The password is in force on disk: the plain table is not there to read.
    packfile_password(nullptr);
    EXPECT_NE(packed()->substr(0, 98), defaulttable);
}

TEST_F(Score, RecordsSurviveTheRoundTripByteForByte)
{
    struct record {
        std::string name;
        int score;
        std::string stored;
    };
    const record records[] = {
        {"NIL    ", 0, "NIL    0000000"},
        {"LARGE  ", 12345678, "LARGE  2345678"},
        {std::string("A\0%s%n\0", 7), 4321, std::string("A\0%s%n\0", 7) + "0004321"},
        {"SEVENCH", 9999999, "SEVENCH9999999"},
    };
    std::string expected;
    for (int k = 0; k < tableentries; k++) {
        const record &r = records[k % 4];
        std::memcpy(table[k].name, r.name.data(), 7);
        cnvintchar(table[k].digits, r.score);
        expected += r.stored;
    }

    compile_scoreboard();
    EXPECT_EQ(packed(), sealed(expected));
    EXPECT_FALSE(tableunsaved);

    std::memset(table, 0, sizeof table);
    read_scores();
    EXPECT_EQ(table_text(), expected);
    EXPECT_EQ(table[1].value, 2345678);
    expect_values_match_digits();
}

TEST(ScoreDigits, ScoreToCharacters)
{
    struct {
        int score;
        const char *digits;
    } cases[] = {
        {0, "0000000"},        {700, "0000700"}, {12345678, "2345678"}, {9999999, "9999999"},
        {10000000, "0000000"}, {-5, "0000000"},  {-1234567, "0000000"}, {2147483647, "7483647"},
    };
    for (const auto &c : cases) {
        char out[8];
        out[7] = '#';
        cnvintchar(out, c.score);
        EXPECT_EQ(field(out), c.digits) << c.score;
        EXPECT_EQ(out[7], '#') << "nothing is written after the seventh character";
    }
}

TEST(ScoreDigits, CharactersToScore)
{
    struct {
        const char *digits;
        int score;
    } cases[] = {
        {"0001 05", 1005}, {"0000700", 700},     {"2345678", 2345678},
        {"       ", 0},    {"9x9x9x9", 9090909}, {"9999999", 9999999},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pointstoint(c.digits), c.score) << c.digits;
}

TEST_F(Score, CheckFailsOnAnyOneChangedByte)
{
    const std::string good = sealed(othertable);
    put_packed(good);
    ASSERT_EQ(check_checksum(), 1);
    for (int i = 0; i < scorefilesize; i++) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] + 1);
        put_packed(bad);
        EXPECT_EQ(check_checksum(), 0) << "byte " << i;
    }
}

TEST_F(Score, ChangesThatCancelPassAndAreKept)
{
    std::string content = othertable;
    content[0] = static_cast<char>(content[0] + 1);    // ALICE becomes BLICE
    content[14] = static_cast<char>(content[14] - 1);  // BOB becomes AOB
    put_packed(sealed(othertable).replace(0, 98, content));

    EXPECT_EQ(check_checksum(), 1);
    read_scores();
    EXPECT_EQ(table_text(), content);
}

// Everything that cannot yield a whole table with its checksum is replaced by
// the default table. An empty file and a short one whose bytes sum to 0 would
// pass a check that compared against an unread, zeroed checksum byte.
TEST_F(Score, UnusableFilesAreReplacedByTheDefault)
{
    std::string zerosum = defaulttable;
    zerosum[97] = static_cast<char>(zerosum[97] - 27);
    struct {
        const char *what;
        std::optional<std::string> file;
    } cases[] = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        {"short, 50 bytes", sealed(othertable).substr(0, 50)},
        {"98 bytes summing to 0", zerosum},
        {"one byte changed", sealed(othertable).replace(20, 1, "#")},
        {"checksum byte changed", sealed(othertable).replace(98, 1, "\x01")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("user.dat");
        if (c.file)
            put_packed(*c.file);
        EXPECT_EQ(check_checksum(), 0);
        read_scores();
        EXPECT_EQ(packed(), sealed(defaulttable));
        EXPECT_EQ(table_text(), defaulttable);
        expect_values_match_digits();
    }
}

// What stands at the end of the score file's links and is not a regular
// file is not ours, nor is the link that leads to it: it is never opened in a way that waits, never written,
// renamed, backed up or removed; the game says so once and plays the run
// with the table in memory. A link to /dev/null is how a player keeps no
// scores; as root the test links to a device node of its own just like it.
TEST_F(Score, FilesThatAreNotOursAreNeverTouched)
{
    const bool ownnode = mknod("nulldevice", S_IFCHR | 0666, makedev(1, 3)) == 0;
    const fs::path device = ownnode ? dir / "nulldevice" : fs::path("/dev/null");
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    fs::create_directory("folder");
    auto link_to = [](const fs::path &to) { return [to] { fs::create_symlink(to, "user.dat"); }; };
    struct {
        const char *what;
        std::function<void()> make;  // puts it at user.dat
        fs::path target;             // what user.dat ends at
    } cases[] = {
        {"a link to a character device", link_to(device), device},
        {"a FIFO", [] { mkfifo("user.dat", 0644); }, "user.dat"},
        {"a link to a FIFO", link_to(dir / "fifo"), dir / "fifo"},
        {"a folder", [] { fs::create_directory("user.dat"); }, "user.dat"},
        {"a link to a folder", link_to("folder"), "folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("user.dat");
        c.make();
        const fs::path &target = c.target;
        const bool link = fs::is_symlink("user.dat");
        const fs::file_status before = fs::status(target);
        struct stat node;
        ASSERT_EQ(stat(target.c_str(), &node), 0);
        scoresinmemory = false;

        stderr_capture capture;
        alarm(hangseconds);  // a FIFO opened to wait for a writer would hang here
        read_scores();
        EXPECT_EQ(table_text(), defaulttable);
        player_types(letters("ME") + std::vector<int>{enter});
        new_score(5000);
        read_scores();  // the next title
        alarm(0);
        const std::string said = capture.said();

        EXPECT_EQ(field(table[0].name), "ME     ") << "the run's scores are shown from memory";
        EXPECT_EQ(lines(said), 1) << said;
        const std::string named = link ? "user.dat, a link to " + fs::canonical(target).string() + "," : "user.dat";
        EXPECT_NE(said.find(named + " is not a regular file"), std::string::npos) << said;
        EXPECT_EQ(fs::status(target).type(), before.type());
        struct stat after;
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_rdev, node.st_rdev);
        EXPECT_EQ(after.st_ino, node.st_ino) << "it was replaced";
        EXPECT_EQ(fs::is_symlink("user.dat"), link);
        EXPECT_FALSE(folder_has("user.dat.bak"));
        EXPECT_EQ(temporaries(), names{});
        if (ownnode) {
            EXPECT_EQ(temporaries(".", "nulldevice"), names{"nulldevice"});
        }
    }
}

// A table its player may not read is not a damaged one: it is left exactly
// as it is, the run is played from memory, and the game says why.
TEST_F(Score, UnreadableTableIsLeftAlone)
{
    put_packed(sealed(othertable));
    const std::optional<std::string> before = raw("user.dat");
    std::string said;
    {
        unreadable_file locked;
        ASSERT_TRUE(locked.refuses_reads());
        stderr_capture capture;
        read_scores();
        EXPECT_EQ(table_text(), defaulttable);
        player_types(letters("ME") + std::vector<int>{enter});
        new_score(5000);
        read_scores();
        said = capture.said();
        EXPECT_EQ(field(table[0].name), "ME     ");
    }
    EXPECT_EQ(lines(said), 1) << said;
    EXPECT_NE(said.find(std::string("user.dat: ") + std::strerror(EACCES)), std::string::npos) << said;
    struct stat st;
    ASSERT_EQ(stat("user.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    chmod("user.dat", 0644);
    EXPECT_EQ(raw("user.dat"), before);
    EXPECT_FALSE(folder_has("user.dat.bak"));
    EXPECT_EQ(temporaries(), names{});
}

// A score file that is there but yields no table is kept as user.dat.bak,
// in place of any older backup, before the default replaces it; when there
// is no score file the backup is left alone.
TEST_F(Score, UnusableFileIsKeptAsTheBackupBeforeTheDefaultReplacesIt)
{
    const std::string olderbackup = "an older backup";
    struct {
        const char *what;
        std::optional<std::string> file;  // as packed; nothing: no file
    } cases[] = {
        {"one byte changed", sealed(othertable).replace(20, 1, "#")},
        {"short, 50 bytes", sealed(othertable).substr(0, 50)},
        {"empty", std::string()},
        {"missing", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("user.dat");
        put_raw(olderbackup, "user.dat.bak");
        if (c.file)
            put_packed(*c.file);
        const std::optional<std::string> kept = c.file ? raw("user.dat") : olderbackup;
        read_scores();
        EXPECT_EQ(raw("user.dat.bak"), kept);
        EXPECT_EQ(packed(), sealed(defaulttable));
        EXPECT_EQ(table_text(), defaulttable);
        EXPECT_EQ(temporaries(), names{});
    }
}

// A link in the score file's place is never written through, however it
// links and whatever it leads to: that is left exactly as it is, with no
// backup beside it. The link itself is kept as user.dat.bak, a regular
// user.dat takes its place with the table it led to (or the default one),
// and the game says so once.
TEST_F(Score, ALinkIsReplacedByAFileOfOurOwnAndNeverWrittenThrough)
{
    const std::string notes = "my notes", notesbackup = "my notes, the week before";
    struct {
        const char *what;
        std::vector<std::pair<fs::path, fs::path>> links;  // (link, what it holds)
        std::optional<std::string> target;                 // keep/scores, as packed; nothing: the notes
        std::string want;                                  // the table shown and kept
    } cases[] = {
        {"to a table, relative", {{"user.dat", "keep/scores"}}, sealed(othertable), othertable},
        {"to a table, absolute", {{"user.dat", dir / "keep/scores"}}, sealed(othertable), othertable},
        {"through a second link", {{"user.dat", "keep/link"}, {"keep/link", "scores"}}, sealed(othertable), othertable},
        {"to a damaged table", {{"user.dat", "keep/scores"}}, sealed(othertable).replace(20, 1, "#"), defaulttable},
        {"to the player's notes", {{"user.dat", "keep/scores"}}, std::nullopt, defaulttable},
        {"to nothing", {{"user.dat", "keep/none"}}, sealed(othertable), defaulttable},
        {"to itself", {{"user.dat", "user.dat"}}, sealed(othertable), defaulttable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("keep");
        for (const char *name : {"user.dat", "user.dat.bak"})
            fs::remove(name);
        fs::create_directory("keep");
        if (c.target)
            put_packed(*c.target, "keep/scores");
        else
            put_raw(notes, "keep/scores");
        put_raw(notesbackup, "keep/scores.bak");
        const std::optional<std::string> before = raw("keep/scores");
        for (const auto &[link, to] : c.links)
            fs::create_symlink(to, link);
        const fs::path linktext = c.links[0].second;

        stderr_capture capture;
        read_scores();
        EXPECT_EQ(table_text(), c.want);
        player_types(letters("ME") + std::vector<int>{enter});
        new_score(5000);
        const std::string said = capture.said();

        EXPECT_EQ(raw("keep/scores"), before) << "what the link led to was written";
        EXPECT_EQ(raw("keep/scores.bak"), notesbackup);
        EXPECT_EQ(temporaries("keep", "scores"), (names{"scores", "scores.bak"}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("user.dat")));
        EXPECT_EQ(packed(), sealed(table_text()));
        EXPECT_NE(table_text().find("ME     0005000"), std::string::npos) << "the new score is kept";
        ASSERT_TRUE(fs::is_symlink("user.dat.bak"));
        EXPECT_EQ(fs::read_symlink("user.dat.bak"), linktext);
        EXPECT_EQ(temporaries(), names{});
        EXPECT_EQ(lines(said), 1) << said;
        EXPECT_NE(said.find("user.dat was a link"), std::string::npos) << said;
    }
}

// A link planted where the write puts its temporary file is never followed:
// not at the fixed name of older builds, nor at the names the write draws,
// which it passes over for free ones. With every name it draws taken, the
// write gives up and the table waits in memory.
TEST_F(Score, PlantedLinksAtTemporaryNamesAreNeverFollowed)
{
    read_scores();  // any start-up clearing away is done before the links are planted
    fs::remove("user.dat");
    put_raw("precious", "victim");
    fs::create_symlink("victim", "user.dat.tmp");
    fs::create_symlink("victim", "user.dat.tmp.aaaaaa");
    fs::create_symlink("absent", "user.dat.tmp.bbbbbb");
    const names planted = {"user.dat.tmp", "user.dat.tmp.aaaaaa", "user.dat.tmp.bbbbbb"};
    fake.randombytes.assign(6, 0);                          // "aaaaaa"
    fake.randombytes.insert(fake.randombytes.end(), 6, 1);  // "bbbbbb"

    read_scores();  // writes the default file
    EXPECT_TRUE(fake.randombytes.empty()) << "the write did not draw the planted names";
    EXPECT_EQ(raw("victim"), "precious");
    EXPECT_FALSE(folder_has("absent"));
    EXPECT_FALSE(fs::is_symlink("user.dat"));
    EXPECT_EQ(packed(), sealed(defaulttable));
    EXPECT_EQ(temporaries(), planted);

    fake.randombytes.assign(6 * 1000, 0);  // "aaaaaa" every time
    player_types(letters("ME") + std::vector<int>{enter});
    new_score(5000);
    EXPECT_TRUE(tableunsaved);
    EXPECT_LT(fake.randombytes.size(), 6u * 1000u);
    EXPECT_GT(fake.randombytes.size(), 0u) << "the write kept drawing names";
    EXPECT_EQ(raw("victim"), "precious");
    EXPECT_EQ(packed(), sealed(defaulttable));
    EXPECT_EQ(temporaries(), planted);
}

// ---- unwritable folder and full disk

TEST_F(Score, UnwritableFolderKeepsTheTableInMemoryAndShowsIt)
{
    {
        unwritable_folder readonly;
        ASSERT_TRUE(readonly.refuses_writes());

        stderr_capture capture;
        read_scores();
        EXPECT_EQ(table_text(), defaulttable);
        ASSERT_NE(scoreboard, nullptr);
        EXPECT_FALSE(folder_has("user.dat"));

        player_types(letters("ME") + std::vector<int>{enter});
        new_score(5000);
        EXPECT_TRUE(tableunsaved);
        read_scores();  // the title screen shows the board again
        const std::string said = capture.said();
        EXPECT_EQ(lines(said), 1) << "said once, not at every try: " << said;
        EXPECT_NE(said.find(std::string("user.dat: ") + std::strerror(EACCES)), std::string::npos) << said;
        EXPECT_EQ(field(table[0].name), "ME     ");
        EXPECT_EQ(table[0].value, 5000);
        EXPECT_FALSE(folder_has("user.dat"));
        EXPECT_EQ(temporaries(), names{});
    }
    // Once the folder takes writes again the entry reaches the file.
    read_scores();
    EXPECT_FALSE(tableunsaved);
    EXPECT_EQ(field(table[0].name), "ME     ");
    EXPECT_EQ(packed(), sealed(table_text()));
}

TEST_F(Score, ExistingFileSurvivesAnUnwritableFolder)
{
    read_table(othertable);
    {
        unwritable_folder readonly;
        ASSERT_TRUE(readonly.refuses_writes());
        player_types(letters("ME") + std::vector<int>{enter});
        new_score(5000);
        read_scores();
        EXPECT_EQ(packed(), sealed(othertable));
    }
    EXPECT_EQ(field(table[1].name), "ME     ");
    EXPECT_EQ(field(table[1].digits), "0005000");
}

TEST_F(Score, FullDiskLeavesTheOldFileWhole)
{
    for (rlim_t room : {0, 1, 50, 98}) {
        SCOPED_TRACE(room);
        fs::remove("user.dat");
        tableunsaved = false;
        read_table(othertable);
        {
            full_disk disk(room);
            player_types(letters("ME") + std::vector<int>{enter});
            new_score(5000);
            EXPECT_TRUE(tableunsaved);
            EXPECT_EQ(packed(), sealed(othertable));
            EXPECT_EQ(temporaries(), names{});
            read_scores();
            EXPECT_EQ(field(table[1].name), "ME     ");
        }
        read_scores();
        EXPECT_EQ(packed(), sealed(table_text()));
        EXPECT_EQ(field(table[1].name), "ME     ");
    }
}

// A damaged table is replaced only once the new one is written in full: on a
// full disk it stays the score file, with no backup made of it yet, and the
// player is told once why the scores are not saved.
TEST_F(Score, FullDiskLeavesTheDamagedFileInPlace)
{
    const std::string damaged = sealed(othertable).replace(20, 1, "#");
    put_packed(damaged);
    const std::optional<std::string> old = raw("user.dat");
    {
        full_disk disk(0);
        stderr_capture capture;
        read_scores();
        read_scores();  // the next title tries again
        const std::string said = capture.said();
        EXPECT_EQ(lines(said), 1) << said;
        EXPECT_NE(said.find(std::string("user.dat: ") + std::strerror(EFBIG)), std::string::npos) << said;
        EXPECT_EQ(table_text(), defaulttable);
        EXPECT_EQ(raw("user.dat"), old);
        EXPECT_FALSE(folder_has("user.dat.bak"));
        EXPECT_EQ(temporaries(), names{});
    }
    read_scores();
    EXPECT_EQ(raw("user.dat.bak"), old);
    EXPECT_EQ(packed(), sealed(defaulttable));
    EXPECT_EQ(temporaries(), names{});
}

// ---- a crash in the middle of a write

// How the writer process ended: its exit status, or the signal that ended it.
struct writerend {
    bool killed;
    int code;  // exit status or signal number
};

const std::string startup = "-";

// Rewrites user.dat in `folder` with `newtable` in a process of its own that
// kills itself after `killafter` file calls (-1: never); with `startup` for
// the table, the process reads the table as the game does when it starts.
// The writer is killed by an alarm if it hangs, so this always returns.
writerend run_writer(const fs::path &folder, int killafter, const std::string &newtable)
{
    std::string after = std::to_string(killafter);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(hangseconds);  // outlives the exec
        execl(SCORE_CRASH_WRITER, "score_crash_writer", folder.c_str(), after.c_str(), newtable.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

// Killed after each file call of a rewrite in turn, the writer leaves the old
// table or the new one, never a broken file, and a leftover temporary file
// does not stop the next write.
TEST_F(Score, WriterKilledAtAnyPointLeavesTheOldOrTheNewTable)
{
    constexpr int mostcalls = 100;  // a rewrite takes a dozen or so
    const std::string oldfile = sealed(defaulttable);
    const std::string newfile = sealed(othertable);
    bool sawold = false;
    bool sawnew = false;
    int killafter = 1;
    for (; killafter <= mostcalls; killafter++) {
        SCOPED_TRACE(killafter);
        put_packed(oldfile);
        writerend end = run_writer(dir, killafter, othertable);
        if (!end.killed) {
            ASSERT_EQ(end.code, 0) << "the write failed";
            EXPECT_EQ(packed(), newfile);
            break;
        }
        ASSERT_EQ(end.code, SIGKILL) << "the writer hung or crashed";
        std::optional<std::string> left = packed();
        ASSERT_TRUE(left == oldfile || left == newfile) << "a broken table was left";
        EXPECT_FALSE(sawnew && left == oldfile) << "the old table came back";
        sawold |= left == oldfile;
        sawnew |= left == newfile;
    }
    EXPECT_LE(killafter, mostcalls) << "the writer never finished";
    EXPECT_TRUE(sawold);
    EXPECT_TRUE(sawnew) << "no kill point fell after the new table was in place";

    // The kills left temporary files behind, empty ones among them; the
    // game's next start clears them away and keeps the table.
    EXPECT_NE(temporaries(), names{}) << "no kill fell while a temporary file existed";
    writerend start = run_writer(dir, -1, startup);
    ASSERT_FALSE(start.killed);
    ASSERT_EQ(start.code, 0);
    EXPECT_EQ(temporaries(), names{});
    EXPECT_EQ(packed(), newfile);
}

// A start that finds a damaged table and is killed at any point of putting
// the default in its place never leaves the folder without a score file:
// it holds the damaged file until the default is in place, by then kept as
// the backup.
TEST_F(Score, StartKilledWhileReplacingADamagedFileAlwaysLeavesAScoreFile)
{
    constexpr int mostcalls = 100;
    const std::string damaged = sealed(othertable).replace(20, 1, "#");
    int killafter = 1;
    for (; killafter <= mostcalls; killafter++) {
        SCOPED_TRACE(killafter);
        fs::remove("user.dat.bak");
        put_packed(damaged);
        const std::optional<std::string> old = raw("user.dat");
        writerend end = run_writer(dir, killafter, startup);
        if (!end.killed) {
            ASSERT_EQ(end.code, 0);
            EXPECT_EQ(raw("user.dat.bak"), old);
            EXPECT_EQ(packed(), sealed(defaulttable));
            break;
        }
        ASSERT_EQ(end.code, SIGKILL) << "the start hung or crashed";
        if (raw("user.dat") != old) {
            EXPECT_EQ(packed(), sealed(defaulttable)) << "the score file is gone or broken";
            EXPECT_EQ(raw("user.dat.bak"), old) << "the default is in place, but the damaged file was not kept";
        }
    }
    EXPECT_LE(killafter, mostcalls) << "the start never finished";
    run_writer(dir, -1, startup);
    EXPECT_EQ(temporaries(), names{});
}

// At its start the game clears away the temporary files that killed writes
// left, by their names alone: a link among them goes and its target stays,
// and nothing else is touched.
TEST_F(Score, StartClearsAwayStaleTemporariesOnly)
{
    put_raw("precious", "victim");
    const names others = {"other.tmp.aaaaaa",     "user.dat.bak",        "user.dat.tmp.abc",
                          "user.dat.tmp.abcdefg", "user.dat.tmp.ab-cd_", "user.dat.tmpx"};
    for (const std::string &name : others)
        put_raw("", name);
    put_raw("", "user.dat.tmp");
    put_raw("", "user.dat.tmp.Ab3xZ9");
    fs::create_symlink("victim", "user.dat.tmp.zzzzzz");
    put_packed(sealed(othertable));

    writerend start = run_writer(dir, -1, startup);
    ASSERT_FALSE(start.killed);
    EXPECT_EQ(start.code, 0);
    EXPECT_EQ(temporaries(),
              (names{"user.dat.tmp.ab-cd_", "user.dat.tmp.abc", "user.dat.tmp.abcdefg", "user.dat.tmpx"}));
    for (const std::string &name : others)
        EXPECT_TRUE(folder_has(name.c_str())) << name;
    EXPECT_EQ(raw("victim"), "precious");
    EXPECT_EQ(packed(), sealed(othertable));

    // Only the player's folder is ours: a linked score file's target
    // folder is left alone.
    fs::remove("user.dat");
    fs::create_directory("keep");
    fs::create_symlink("keep/scores", "user.dat");
    put_packed(sealed(othertable), "keep/scores");
    put_raw("", "keep/scores.tmp.qwerty");
    start = run_writer(dir, -1, startup);
    EXPECT_EQ(start.code, 0);
    EXPECT_EQ(temporaries("keep", "scores.tmp"), names{"scores.tmp.qwerty"});
}

// ---- sorting

TEST_F(Score, SortIsDescendingAndKeepsEqualScoresInOrder)
{
    const char *unsorted[] = {"A 100", "B 300", "C 300", "D 700", "E 100", "F 300", "G 0"};
    for (int k = 0; k < tableentries; k++) {
        std::memcpy(table[k].name, unsorted[k], 1);
        cnvintchar(table[k].digits, std::atoi(unsorted[k] + 2));
        table[k].value = pointstoint(table[k].digits);
    }
    sort_table();
    std::string order;
    for (const scoreentry &e : table)
        order += e.name[0];
    EXPECT_EQ(order, "DBCFAEG");
    expect_values_match_digits();
}

TEST_F(Score, NewScoresEnterByRank)
{
    const std::string before = "ANNA   0000900BEN    0000500CORA   0000500DAN    0000300"
                               "ELLA   0000200FINN   0000100GUS    0000050";
    struct {
        int points;
        std::string after;
    } cases[] = {
        // equal to others: below every entry with that score
        {500, "ANNA   0000900BEN    0000500CORA   0000500NEW    0000500"
              "DAN    0000300ELLA   0000200FINN   0000100"},
        // the best: all the way up from the bottom entry
        {1000, "NEW    0001000ANNA   0000900BEN    0000500CORA   0000500"
               "DAN    0000300ELLA   0000200FINN   0000100"},
        // just above the lowest
        {51, before.substr(0, 84) + "NEW    0000051"},
        // equal to the lowest: does not enter
        {50, before},
        {0, before},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.points);
        read_table(before);
        player_types(letters("NEW") + std::vector<int>{enter});
        new_score(c.points);
        EXPECT_EQ(table_text(), c.after);
        expect_values_match_digits();
        EXPECT_EQ(packed(), sealed(c.after));
    }
}

TEST_F(Score, FileIsRewrittenWhenTheScoreDoesNotEnter)
{
    read_table(defaulttable);
    fs::remove("user.dat");
    player_types(letters("LOW") + std::vector<int>{enter});
    new_score(100);
    EXPECT_EQ(packed(), sealed(defaulttable));
}

// ---- the name entry

struct entrycase {
    const char *what;
    std::vector<int> keys;
    std::string name;
    size_t clicks;
};

const entrycase entrycases[] = {
    {"SevenLettersEndTheEntry", letters("KUBIRAL"), "KUBIRAL", 7},
    {"EnterAtOnce", {enter}, "       ", 0},
    {"BackspaceWipesTheWholeName",
     letters("ABC") + std::vector<int>{backspace} + letters("XY") + std::vector<int>{enter}, "XY     ", 6},
    {"EscapeIsALetter",
     {escape, letter('A'), enter},
     "\x1b"
     "A     ",
     2},
    {"KeyWithoutCharacterStoresZero", {keycode(KEY_F1, 0), letter('B'), enter}, std::string("\0B     ", 7), 2},
    {"KeypadEnterIsALetter", {keycode(KEY_ENTER_PAD, '\r'), enter}, "\r      ", 1},
    {"PercentSigns", letters("%s%n%") + std::vector<int>{enter}, "%s%n%  ", 5},
};

void PrintTo(const entrycase &c, std::ostream *os) { *os << c.what; }

class NameEntry : public Score, public ::testing::WithParamInterface<entrycase> {};

TEST_P(NameEntry, NameEntersTheTableAndTheFile)
{
    const entrycase &c = GetParam();
    read_table(defaulttable);
    player_types(c.keys);

    new_score(5000);

    EXPECT_TRUE(script.empty()) << "keys left unread";
    EXPECT_EQ(overreads, 0) << "waited for a key after the entry should have ended";
    EXPECT_EQ(fake.sounds.size(), c.clicks);
    EXPECT_EQ(field(table[0].name), c.name);
    EXPECT_EQ(field(table[0].digits), "0005000");
    EXPECT_EQ(packed()->substr(0, 14), c.name + "0005000");
}

INSTANTIATE_TEST_SUITE_P(Keys, NameEntry, ::testing::ValuesIn(entrycases),
                         [](const auto &test) { return std::string(test.param.what); });

// A fast typist's keys are all in the buffer by the time the entry looks
// for the second one: every one of them is taken, in order.
TEST_F(Score, KeysTypedFasterThanTheEntryLooksAreAllTaken)
{
    read_table(defaulttable);
    bool typed = false;
    fake.on_rest = [&typed](unsigned int ms) {
        if (ms != keylookrest || keypressed())
            return;
        if (typed) {
            type_next_key();  // Enter, for an entry that lost keys
            return;
        }
        for (int k : letters("PLAYER") + std::vector<int>{enter})
            simulate_keypress(k);
        typed = true;
    };
    new_score(5000);
    EXPECT_EQ(field(table[0].name), "PLAYER ");
    EXPECT_EQ(overreads, 0);
}

// Closing the window (or a quit signal) in the middle of the entry enters
// what was typed so far, and the earned score with it.
TEST_F(Score, ClosingTheGameEntersTheNameTypedSoFar)
{
    read_table(defaulttable);
    bool typed = false;
    fake.on_rest = [&typed](unsigned int ms) {
        if (ms != keylookrest || keypressed())
            return;
        if (typed) {
            quitting = 1;
            return;
        }
        for (int k : letters("ADA"))
            simulate_keypress(k);
        typed = true;
    };
    new_score(5000);
    EXPECT_EQ(field(table[0].name), "ADA    ");
    EXPECT_EQ(packed()->substr(0, 14), "ADA    0005000");
    EXPECT_EQ(overreads, 0);
}

TEST_F(Score, KeysPressedBeforeTheWaitAreDropped)
{
    read_table(defaulttable);
    simulate_keypress(letter('Q'));
    player_types({enter});
    new_score(5000);
    EXPECT_EQ(field(table[0].name), "       ");
}

// ---- what is drawn

bool has_colour(BITMAP *b, int x1, int y1, int x2, int y2, int colour)
{
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (getpixel(b, x, y) == colour)
                return true;
    return false;
}

TEST_F(Score, TypingIsEchoedOnTheScreen)
{
    read_table(defaulttable);
    const int red = makecol(255, 0, 0);
    const int yellow = makecol(255, 255, 0);
    const int glyph = text_height(font);
    player_types(letters("ABCDEFG"));
    new_score(5000);

    EXPECT_TRUE(has_colour(screen, 370, 600, 500, 600 + glyph, yellow)) << "the prompt";
    for (int i = 0; i < 7; i++)
        EXPECT_TRUE(has_colour(screen, 550 + 10 * i, 600, 558 + 10 * i, 600 + glyph, red)) << i;
    EXPECT_FALSE(has_colour(screen, 620, 600, 640, 600 + glyph, red)) << "only seven characters";
    EXPECT_TRUE(has_colour(screen, 640, 600, 664, 600 + glyph, yellow)) << "OK!";
}

TEST_F(Score, BackspaceWipesTheEchoedName)
{
    read_table(defaulttable);
    const int red = makecol(255, 0, 0);
    const int glyph = text_height(font);
    player_types(letters("ABC") + std::vector<int>{backspace} + letters("X") + std::vector<int>{enter});
    new_score(5000);

    EXPECT_EQ(getpixel(screen, 500, 550), 25000);
    EXPECT_EQ(getpixel(screen, 650, 650), 25000);
    EXPECT_NE(getpixel(screen, 499, 550), 25000);
    EXPECT_NE(getpixel(screen, 651, 650), 25000);
    EXPECT_TRUE(has_colour(screen, 550, 600, 558, 600 + glyph, red)) << "X";
    EXPECT_FALSE(has_colour(screen, 560, 600, 580, 600 + glyph, red)) << "B and C wiped";
}

// The board against the same texts drawn plainly where they belong: names
// holding '%' come out as typed, and every row is in its own colours. Each
// of the seven rows has its whole 14 px line on the board, the last one too
// (the text font is at most 14 px high).
TEST_F(Score, BoardShowsTheTableAsText)
{
    constexpr int rowstep = 14, firstrow = 15, width = 200;
    const std::string content = "100%   0009000%d%s%n 0004000" + othertable.substr(28);
    read_table(content);
    ASSERT_NE(scoreboard, nullptr);
    ASSERT_EQ(scoreboard->w, width);
    ASSERT_GE(scoreboard->h, firstrow + rowstep * tableentries) << "the seventh row is cut off";
    const int height = scoreboard->h;

    BITMAP *expected = create_bitmap(width, height);
    clear_bitmap(expected);
    textout_ex(expected, font, "- HIGH SCORES -", 30, 0, 1, -1);
    for (int k = 0; k < tableentries; k++) {
        textout_ex(expected, font, field(table[k].name).c_str(), 0, firstrow + rowstep * k, 1, -1);
        textout_ex(expected, font, field(table[k].digits).c_str(), 100, firstrow + rowstep * k, 1, -1);
    }
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int p = getpixel(scoreboard, x, y);
            ASSERT_EQ(p != 0, getpixel(expected, x, y) != 0) << x << "," << y;
            if (!p)
                continue;
            bool title = y < 15;
            int blue = title ? 10 : x < 100 ? 0 : 200;
            if (title)
                ASSERT_EQ(getr(p), 255) << x << "," << y;
            else
                ASSERT_LT(getr(p), 255) << x << "," << y;
            ASSERT_EQ(getg(p), 255) << x << "," << y;
            ASSERT_EQ(getb(p), blue) << x << "," << y;
        }
    }
    destroy_bitmap(expected);
}

// A field holds one byte a character, as a key's low byte: bytes from 0x80
// up, which the library's UTF-8 would read as the start of a longer
// sequence running on past the field, show as the Latin-1 characters typed.
TEST_F(Score, BoardShowsEachByteOfAFieldAsOneCharacter)
{
    constexpr int rowstep = 14, firstrow = 15, width = 200;
    read_table("ABCDEF\xE9"
               "0\xD0\xCF\xCF\xCF\xDF\xCA" +
               othertable.substr(14));
    ASSERT_NE(scoreboard, nullptr);
    BITMAP *expected = create_bitmap(width, scoreboard->h);
    clear_bitmap(expected);
    textout_ex(expected, font, "- HIGH SCORES -", 30, 0, 1, -1);
    textout_ex(expected, font, u8"ABCDEF\u00e9", 0, firstrow, 1, -1);
    textout_ex(expected, font, u8"0\u00d0\u00cf\u00cf\u00cf\u00df\u00ca", 100, firstrow, 1, -1);
    for (int k = 1; k < tableentries; k++) {
        textout_ex(expected, font, field(table[k].name).c_str(), 0, firstrow + rowstep * k, 1, -1);
        textout_ex(expected, font, field(table[k].digits).c_str(), 100, firstrow + rowstep * k, 1, -1);
    }
    for (int y = 0; y < scoreboard->h; y++)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(getpixel(scoreboard, x, y) != 0, getpixel(expected, x, y) != 0) << x << "," << y;
    destroy_bitmap(expected);
}

}  // namespace
