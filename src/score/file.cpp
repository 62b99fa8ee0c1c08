// The score file: the 99 bytes of the high-score table kept from run to run,
// read only from a regular file and replaced only whole.
#include "score.h"
#include "kubiral_config.h"

#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

scoreentry table[tableentries];
bool tableunsaved = false;
bool scoresinmemory = false;

namespace {

constexpr const char *scorefile = "user.dat";

// A new table is written to a temporary file beside the score file and
// renamed over it only once it is complete, so a crash or a full disk never
// leaves half a table. The temporary file is made anew under a name nobody
// can foresee and never through a link, so a link planted in the folder
// cannot send the table anywhere else: <score file>.tmp.XXXXXX.
constexpr const char *tempmark = ".tmp";  // alone, the fixed name of older builds
constexpr int templetters = 6;
constexpr const char templetterset[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int temptries = 100;              // names already taken are passed over
constexpr mode_t newfilemode = 0666;        // less the umask, as for any file we make
constexpr const char *backupmark = ".bak";  // the last score file that could not be read

constexpr int recordlength = 2 * fieldlength;            // one entry in the file
constexpr int tablebytes = tableentries * recordlength;  // bytes 0-97; byte 98 is the checksum

constexpr const char defaultscores[] = "ZENKOR 0000700ZENKOR 0000600ZENKOR 0000500ZENKOR 0000400"
                                       "ZENKOR 0000300ZENKOR 0000200ZENKOR 0000100";
static_assert(sizeof defaultscores - 1 == tablebytes, "the default table fills bytes 0-97");

bool temporariesswept = false;  // the first read of the table clears up after killed writes

using scorebytes = char[scorefilesize];

// ---- the file as the packfile layer hands it over

// Letters for a temporary name, from the system's random source; the game's
// own rand is left to the game.
std::string temp_letters()
{
    unsigned char bits[templetters];
    if (getrandom(bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No random source yet (early at boot): the clock differs from try to try.
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 0x9e3779b97f4a7c15ull ^
                                 static_cast<unsigned long long>(getpid());
        for (unsigned char &b : bits) {
            b = static_cast<unsigned char>(mix);
            mix >>= 8;
        }
    }
    std::string letters;
    for (unsigned char b : bits)
        letters += templetterset[b % (sizeof templetterset - 1)];
    return letters;
}

// Takes a fresh temporary name beside the target for `make`, which makes
// the file (or link) exclusively: a name that is already taken, by a planted
// link too, is passed over for another.
template <typename Make> bool fresh_temp(const std::string &target, std::string &temp, Make make)
{
    for (int attempt = 0; attempt < temptries; attempt++) {
        temp = target + tempmark + '.' + temp_letters();
        if (make(temp.c_str()))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A new temporary file beside the target, open for writing, never through a link.
int create_temp(const std::string &target, std::string &temp)
{
    int fd = -1;
    fresh_temp(target, temp, [&fd](const char *name) {
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newfilemode);
        return fd >= 0;
    });
    return fd;
}

// The packfile layer reports every failed write as EFAULT: writing the
// missing bytes straight to the file asks the file system for its own
// reason (a full disk, a quota).
int write_failure(int fd, off_t written)
{
    const char pad[scorefilesize] = {};
    bool short_by_some = written >= 0 && written < scorefilesize;
    if (!short_by_some || pwrite(fd, pad, static_cast<std::size_t>(scorefilesize - written), written) >= 0)
        return EIO;
    return errno;
}

// Through the packfile layer, so that the bytes are enciphered like every
// file of ours; that closes fd. The layer does not report a write that runs
// short at close (a full disk), so the size on disk is what tells. On failure
// errno says why.
bool write_packed(int fd, const scorebytes bytes)
{
    int check = dup(fd);
    PACKFILE *f = check >= 0 ? _pack_fdopen(fd, F_WRITE) : nullptr;
    if (!f) {
        int why = errno;
        close(fd);
        if (check >= 0)
            close(check);
        errno = why;
        return false;
    }
    pack_fwrite(bytes, scorefilesize, f);
    pack_fclose(f);
    struct stat st;
    int why = 0;
    if (fstat(check, &st) != 0)
        why = errno;
    else if (st.st_size != scorefilesize)
        why = write_failure(check, st.st_size);
    else if (fsync(check) != 0)
        why = errno;
    close(check);
    errno = why;
    return why == 0;
}

// Makes the rename itself survive a power cut; the table is in place
// whether or not this succeeds.
void sync_folder()
{
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::string failed(const std::string &path, int why) { return path + ": " + std::strerror(why); }

bool is_link(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// What the file holds: a whole table, no table at all, or what we may not
// touch: anything but a regular file (a device, a FIFO, a folder), or a
// file we are not let to read.
enum class filestate { table, missing, damaged, notregular, unreadable };

filestate read_file(scorebytes bytes, std::string &why)
{
    int fd;
    switch (open_player_file(scorefile, fd, why)) {
    case playerfile::missing: return filestate::missing;
    case playerfile::notregular: return filestate::notregular;
    case playerfile::unreadable: return filestate::unreadable;
    case playerfile::opened: break;
    }
    PACKFILE *f = _pack_fdopen(fd, F_READ);
    if (!f) {
        why = failed(scorefile, errno);
        close(fd);
        return filestate::unreadable;
    }
    long got = pack_fread(bytes, scorefilesize, f);
    pack_fclose(f);
    bool whole = got == scorefilesize && generate_checksum(bytes) == static_cast<unsigned char>(bytes[tablebytes]);
    return whole ? filestate::table : filestate::damaged;
}

// A link in the score file's place is never written through: what it leads
// to stays as it is, and the link itself gives way to a file of our own.
// A file that holds no table, and a link, is kept, one generation, as
// <file>.bak before a new table takes its place. A second name for it is
// made first and then renamed over the old backup, so the score file itself
// never goes missing; where no second name can be made the file is not
// replaced at all.
bool keep_old_file()
{
    scorebytes bytes;
    std::string why;
    if (!is_link(scorefile) && read_file(bytes, why) != filestate::damaged)
        return true;
    std::string temp;
    // linkat without AT_SYMLINK_FOLLOW names the link itself, not its target.
    if (!fresh_temp(scorefile, temp,
                    [](const char *name) { return linkat(AT_FDCWD, scorefile, AT_FDCWD, name, 0) == 0; }))
        return false;
    if (std::rename(temp.c_str(), (std::string(scorefile) + backupmark).c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

// What is not a regular file at the end of its links (a device, a FIFO, a
// folder) is not ours to replace; a missing, unreadable or looping one is.
bool replaceable(std::string &why)
{
    int fd;
    playerfile state = open_player_file(scorefile, fd, why);
    if (fd >= 0)
        close(fd);
    return state != playerfile::notregular;
}

// The new table goes to a temporary file, is synced, and only then renamed
// over the score file. Returns why the table could not be written, or "".
std::string write_scorefile(const scorebytes bytes)
{
    std::string why, temp;
    if (!replaceable(why))
        return why;
    int fd = create_temp(scorefile, temp);
    if (fd < 0)
        return failed(scorefile, errno);
    if (!write_packed(fd, bytes) || !keep_old_file() || std::rename(temp.c_str(), scorefile) != 0) {
        int error = errno;
        unlink(temp.c_str());
        return failed(scorefile, error);
    }
    sync_folder();
    return "";
}

void say(const std::string &what) { std::fprintf(stderr, "Kubiral: %s\n", what.c_str()); }

// A table that cannot be written waits in memory and is tried again at the
// next title; the player is told once, when saving first fails.
void save(const scorebytes bytes)
{
    if (scoresinmemory)
        return;
    std::string why = write_scorefile(bytes);
    if (!why.empty() && !tableunsaved)
        say("the high scores cannot be saved: " + why);
    tableunsaved = !why.empty();
}

// Ours by their name: the score file's name, ".tmp", and nothing more or
// a dot and the letters of one name.
bool is_temp_name(const char *name, const std::string &stem)
{
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0)
        return false;
    const char *rest = name + stem.size();
    return *rest == 0 || (rest[0] == '.' && std::strlen(rest + 1) == templetters &&
                          std::strspn(rest + 1, templetterset) == templetters);
}

// A rewrite that was killed leaves its temporary file behind; before our
// first write none of ours is under way, so every one found then is stale.
void sweep_temporaries()
{
    std::string stem = std::string(scorefile) + tempmark;
    DIR *d = opendir(".");
    if (!d)
        return;
    while (dirent *entry = readdir(d))
        if (is_temp_name(entry->d_name, stem))
            unlink(entry->d_name);
    closedir(d);
}

void seal(scorebytes bytes) { bytes[tablebytes] = static_cast<char>(generate_checksum(bytes)); }

// ---- the table

void load_table(const scorebytes bytes)
{
    for (int k = 0; k < tableentries; k++) {
        const char *record = bytes + k * recordlength;
        std::memcpy(table[k].name, record, fieldlength);
        std::memcpy(table[k].digits, record + fieldlength, fieldlength);
        table[k].value = pointstoint(table[k].digits);
    }
}

}  // namespace

// The table as the file holds it. A missing, short or damaged file is
// replaced by the default table, which is shown even when it cannot be
// written. A score file that is not ours to touch (not a regular file, or
// one we may not read) is left as it is: the default table is played from
// memory for the rest of the run, which makes a link to /dev/null a way to
// keep no scores. A link to anything else gives way to a file of our own,
// with the table it led to, if any.
void load_from_file()
{
    scorebytes bytes;
    std::string why;
    bool linked = is_link(scorefile);
    filestate state = read_file(bytes, why);
    bool ours = state != filestate::notregular && (linked || state != filestate::unreadable);
    if (!ours) {
        say(why + "; the high scores of this run are not kept");
        scoresinmemory = true;
    } else if (!temporariesswept) {
        sweep_temporaries();
        temporariesswept = true;
    }
    if (state != filestate::table)
        std::memcpy(bytes, defaultscores, tablebytes);
    if (ours && (linked || state != filestate::table)) {
        seal(bytes);
        save(bytes);
        if (linked && !tableunsaved)
            say(std::string(scorefile) + " was a link: the link is kept as " + scorefile + backupmark +
                ", what it leads to is left as it is, and the high scores are now kept in " + scorefile);
    }
    load_table(bytes);
}

// ---- the score file

unsigned char generate_checksum(const char *bytes)
{
    unsigned char sum = 0;
    for (int i = 0; i < tablebytes; i++)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum;
}

void create_scoreboard()
{
    scorebytes bytes;
    std::memcpy(bytes, defaultscores, tablebytes);
    seal(bytes);
    save(bytes);
}

int check_checksum()
{
    scorebytes bytes;
    std::string why;
    return read_file(bytes, why) == filestate::table ? 1 : 0;
}

void compile_scoreboard()
{
    scorebytes bytes;
    for (int k = 0; k < tableentries; k++) {
        char *record = bytes + k * recordlength;
        std::memcpy(record, table[k].name, fieldlength);
        std::memcpy(record + fieldlength, table[k].digits, fieldlength);
    }
    seal(bytes);
    save(bytes);
}

void cnvintchar(char *out, int value)
{
    int unit = 1000000;  // 10^6, the place of the first character
    for (int k = 0; k < fieldlength; k++, unit /= 10) {
        int digit = value % (unit * 10) / unit;
        out[k] = static_cast<char>('0' + (digit >= 0 && digit <= 9 ? digit : 0));
    }
}

int pointstoint(const char *digits)
{
    int value = 0;
    for (int k = 0; k < fieldlength; k++) {
        char c = digits[k];
        value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    return value;
}
