// The datafiles: each read under the packfile password, checked in full,
// loaded from the checked copy, and its objects bound to the globals the
// manifest names; the sound files made into samples.
#include "loader.h"
#include "kubiral_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

DATAFILE *data = nullptr;
DATAFILE *data2 = nullptr;
BITMAP *box_c, *box_r, *box_b, *box_m, *box_y, *box_o, *box_g, *wall_1;
BITMAP *header, *vers, *programmer, *next, *gameovr, *score, *penter;
BITMAP *pause_img, *level_img, *count_img, *tac, *tacs, *final, *black, *levelup;
MIDI *turkish, *tarvik, *quenst, *molvra1, *vardesk, *molvra2;
MIDI *music1, *music2, *music3, *music4;
FONT *myfont;
BITMAP *F0, *F1, *F2, *F3, *F4, *F5, *F6, *F7, *F8, *F9;
BITMAP *nextbuffer = nullptr;
sfxsample *bang1, *rot_blip, *drop1, *tada;

namespace {

// ---- what the datafiles hold

// One object of a datafile: the kind it must be and the global it is bound
// to, a BITMAP **, MIDI ** or FONT ** as the kind says; for a sound file
// (DAT_DATA) the sfxsample ** of the sample the sound layer makes of it.
struct catalogueentry {
    int kind;
    void *global;
};

// In the order of the manifest that the datafiles were packed from.
#define CATALOGUE_ENTRY(global, kind) {kind, &global},
const catalogueentry datacatalogue[] = {DATA_OBJECTS(CATALOGUE_ENTRY)};
const catalogueentry fontcatalogue[] = {FONT_OBJECTS(CATALOGUE_ENTRY)};
#undef CATALOGUE_ENTRY

constexpr const char *datafilename = "data.dat";
constexpr const char *fontfilename = "font.dat";
constexpr int previewpixels = 100;  // the next-piece preview is this square
constexpr int sfxvolume = 180;
constexpr int sfxpriority = 200;

// ---- reading a datafile and loading its checked copy

// The datafile as the packfile layer unpacks it under the password set;
// reading stops past the size the game can need.
bool read_unpacked(const char *file, std::vector<unsigned char> &bytes)
{
    PACKFILE *f = pack_fopen(file, F_READ_PACKED);
    if (!f)
        return false;
    unsigned char part[1 << 16];
    long got;
    while (bytes.size() <= static_cast<std::size_t>(maxdatafilebytes) && (got = pack_fread(part, sizeof part, f)) > 0)
        bytes.insert(bytes.end(), part, part + got);
    pack_fclose(f);
    return true;
}

bool write_all(int fd, const std::vector<unsigned char> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Out of file handles (a low `ulimit -n`) is a reason the player can mend,
// unlike the memory the library otherwise ran short of.
bool out_of_handles(int why) { return why == EMFILE || why == ENFILE; }

std::string handles_fault(int why) { return std::string("cannot be loaded: ") + std::strerror(why) + "."; }

// The library loads datafiles by name only: the checked copy goes into an
// anonymous file in memory, opened through /proc, or where there is no
// /proc into a private temporary file that is removed again at once.
DATAFILE *load_copy(const std::vector<unsigned char> &copy)
{
    std::string path;
    bool temporary = false;
    int fd = memfd_create("kubiral-datafile", MFD_CLOEXEC);
    if (fd >= 0) {
        path = "/proc/self/fd/" + std::to_string(fd);
        if (access(path.c_str(), R_OK) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kubiral-datafile-XXXXXX";
        fd = mkstemp(&path[0]);
        if (fd < 0)
            return nullptr;
        temporary = true;
    }
    DATAFILE *loaded = write_all(fd, copy) ? load_datafile(path.c_str()) : nullptr;
    int why = errno;
    if (temporary)
        unlink(path.c_str());
    close(fd);
    errno = why;
    return loaded;
}

// ---- the game's datafiles

// Nothing can run without its assets: say which file is wrong and how, and
// stop before anything is drawn.
[[noreturn]] void load_failure(const char *file, const std::string &what)
{
    fatal_error(EXIT_FAILURE, (std::string("Kubiral cannot start: ") + file + " " + what).c_str());
}

// Only a datafile checked in full reaches the game library's loader.
template <size_t n> DATAFILE *load_checked(const char *file, const int (&kinds)[n])
{
    if (!exists(file))
        load_failure(file, "is missing from the working directory; start the game from its data folder.");
    std::string fault;
    DATAFILE *loaded = load_checked_datafile(file, packpassword, kinds, static_cast<int>(n), fault);
    if (!loaded)
        load_failure(file, fault);
    return loaded;
}

template <size_t n> void bind(DATAFILE *loaded, const catalogueentry (&catalogue)[n])
{
    for (size_t i = 0; i < n; i++) {
        void *object = loaded[i].dat;
        switch (catalogue[i].kind) {
        case DAT_BITMAP: *static_cast<BITMAP **>(catalogue[i].global) = static_cast<BITMAP *>(object); break;
        case DAT_MIDI: *static_cast<MIDI **>(catalogue[i].global) = static_cast<MIDI *>(object); break;
        case DAT_FONT: *static_cast<FONT **>(catalogue[i].global) = static_cast<FONT *>(object); break;
        default: break;  // the sound files: made into samples by load_samples
        }
    }
}

void load_samples()
{
    if (!data)
        return;
    for (size_t i = 0; i < std::size(datacatalogue); i++) {
        if (datacatalogue[i].kind != DAT_DATA)
            continue;
        sfxsample *&sample = *static_cast<sfxsample **>(datacatalogue[i].global);
        sample = sfx_load(data[i].dat, data[i].size);
        sfx_set_defaults(sample, sfxvolume, sfxpriority);
        // The sample holds its own copy of the sound, so the file's bytes
        // (the library's, from malloc) go; its unload passes over an
        // object without data.
        std::free(data[i].dat);
        data[i].dat = nullptr;
        data[i].size = 0;
    }
}

// The score and counters draw every digit from the rectangle of F2, so
// they must all be the same size.
void check_digit_sizes()
{
    for (size_t i = 0; i < std::size(fontcatalogue); i++) {
        const BITMAP *digit = *static_cast<BITMAP *const *>(fontcatalogue[i].global);
        if (digit->w != F2->w || digit->h != F2->h)
            load_failure(fontfilename, "has digit " + std::to_string(i) + " of " + std::to_string(digit->w) + " x " +
                                           std::to_string(digit->h) + " pixels; all ten must be " +
                                           std::to_string(F2->w) + " x " + std::to_string(F2->h) + ".");
    }
}

}  // namespace

DATAFILE *load_checked_datafile(const char *file, const char *password, const int *kinds, int kindcount,
                                std::string &fault)
{
    std::vector<unsigned char> bytes, copy;
    packfile_password(password);
    errno = 0;
    if (!read_unpacked(file, bytes)) {
        int why = errno;
        fault = out_of_handles(why) ? handles_fault(why) : unreadable;
        return nullptr;
    }
    fault = check_datafile(bytes.data(), bytes.size(), kinds, kindcount, &copy);
    if (!fault.empty())
        return nullptr;
    // The copy is written plain, so it is read without the password.
    packfile_password(nullptr);
    errno = 0;
    DATAFILE *loaded = load_copy(copy);
    int why = errno;
    packfile_password(password);
    if (!loaded)
        fault = out_of_handles(why) ? handles_fault(why) : "cannot be loaded: not enough memory.";
    return loaded;
}

void loaddatafile1()
{
    data = load_checked(datafilename, dataobject::kinds);
    bind(data, datacatalogue);
    scale_tiles();
    start_sound();
    nextbuffer = create_bitmap(previewpixels, previewpixels);
    if (!nextbuffer)
        load_failure("the preview", "cannot be made: not enough memory.");
    load_samples();
    set_volumes();
    data2 = load_checked(fontfilename, fontobject::kinds);
    bind(data2, fontcatalogue);
    check_digit_sizes();
}
