// Gamepads, through the library's joystick driver: found at start-up and
// again whenever one is plugged in or pulled out, polled every 10 ms on the
// timer thread (in play by the input tick, with the keys; elsewhere by a
// tick of its own), and turned into the pad's actions: held ones for play,
// presses for every screen. The driver keeps only the latest state of each
// button, so a press is seen only if a poll falls within it: the polls go
// on while the main thread draws.
#include "main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

namespace {

const char *const padactionnames[padactions] = {
    nullptr, nullptr, nullptr, nullptr, "rotate", "pause", "music", "quit", "choose", "back", "enter", nullptr,
};

// The kernel's axes that point: the left stick, and the d-pad where the
// kernel reports an Xbox-style pad's (a pad of two axes points with them alone).
constexpr int stickaxes[] = {0, 1};
constexpr int dpadaxes[] = {6, 7};

constexpr long long quithold = 1000;     // ms the quit button is held before it quits
constexpr long long watchperiod = 1000;  // ms between looks for pads plugged in or pulled out

constexpr unsigned directionbits = padbit(padleft) | padbit(padright) | padbit(padup) | padbit(paddown);

std::atomic<unsigned> padheld{0};     // the actions held at the last poll
std::atomic<unsigned> padpressed{0};  // the actions pressed since a screen last took them
// A poll or a re-install of the driver is under way. Either thread may
// poll, so the one that finds it taken skips its poll (the timer thread) or
// waits (the main thread, which re-installs).
std::atomic<bool> padinuse{false};

// The poller's own, under padinuse.
unsigned lastheld = 0;
long long quitdownsince = 0;
bool quitsaid = false;

// The main thread's own.
bool watching = false;  // pads are looked for: the game has started them
bool inplay = false;    // the input tick polls
bool polltick = false;  // poll_pads is a timer callback of its own
long long nextwatch = 0;

void take_pads()
{
    while (padinuse.exchange(true))
        rest(1);
}

void release_pads() { padinuse = false; }

// The library's axis for a kernel axis number: it pairs the kernel's axes
// into sticks in their order, a lone last one (or the settings' throttle)
// making a stick of one axis.
const JOYSTICK_AXIS_INFO *kernel_axis(const JOYSTICK_INFO &pad, int number)
{
    for (int s = 0; s < pad.num_sticks; s++) {
        if (number < pad.stick[s].num_axis)
            return &pad.stick[s].axis[number];
        number -= pad.stick[s].num_axis;
    }
    return nullptr;
}

int axis_position(const JOYSTICK_INFO &pad, int number)
{
    const JOYSTICK_AXIS_INFO *axis = kernel_axis(pad, number);
    return axis ? axis->pos : 0;
}

// The actions held on one pad; `before`, what was held at the last poll,
// keeps a direction between the dead zone and half travel.
unsigned pad_actions(const JOYSTICK_INFO &pad, const settings &s, unsigned before)
{
    unsigned held = stick_directions(axis_position(pad, stickaxes[0]), axis_position(pad, stickaxes[1]), before) |
                    stick_directions(axis_position(pad, dpadaxes[0]), axis_position(pad, dpadaxes[1]), before);
    for (int a = 0; a < padactions; a++) {
        int b = s.padbuttons[a];
        if (b != nobutton && b < pad.num_buttons && b < MAX_JOYSTICK_BUTTONS && pad.button[b].b)
            held |= padbit(a);
    }
    return held;
}

// The quit action counts once it has been held for a second: a brushed
// button quits nothing.
unsigned quit_press(unsigned held)
{
    if (!(held & padbit(padquit))) {
        quitsaid = false;
        return 0;
    }
    long long now = clock_ms();
    if (!(lastheld & padbit(padquit)))
        quitdownsince = now;
    if (quitsaid || now - quitdownsince < quithold)
        return 0;
    quitsaid = true;
    return padbit(padquit);
}

// A poll, by whoever holds padinuse.
void poll_taken_pads()
{
    poll_joystick();  // nothing without a driver
    unsigned held = 0;
    for (int j = 0; j < num_joysticks; j++)
        held |= pad_actions(joy[j], chosen, lastheld);
    unsigned pressed = (held & ~lastheld & ~padbit(padquit)) | quit_press(held);
    lastheld = held;
    padheld = held;
    padpressed |= pressed;
}

// The poll's own tick wherever the input tick does not poll, while there is a pad.
void place_poll_tick()
{
    bool wanted = !inplay && num_joysticks > 0;
    if (wanted == polltick)
        return;
    if (wanted)
        install_int(poll_pads, tickperiod);
    else
        remove_int(poll_pads);
    polltick = wanted;
}

// What stands at a place the library may open as a pad.
struct padfile {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    mode_t mode = 0;
    bool operator==(const padfile &o) const
    {
        return device == o.device && inode == o.inode && rdev == o.rdev && mode == o.mode;
    }
};

struct padlook {
    std::vector<padfile> found;
    std::string refused;  // a device the settings name that is no pad; nothing is opened then
    bool operator==(const padlook &o) const { return found == o.found && refused == o.refused; }
};
padlook lastlook;

bool stat_pad(const char *path, padfile &f)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    f = {st.st_dev, st.st_ino, st.st_rdev, st.st_mode};
    return true;
}

// The places the library's driver opens, in its order: the settings'
// device, else /dev/input/jsN, then /dev/jsN; it stops at the first place
// where nothing opens. A pad is a character device, or a file a program
// serves like one; anything else the settings name is refused.
padlook look_for_pads()
{
    padlook look;
    for (int i = 0; i < MAX_JOYSTICKS; i++) {
        std::string numbered = "joystick_device_" + std::to_string(i);
        const char *named = get_config_string("joystick", numbered.c_str(), nullptr);
        if (!named && i == 0)
            named = get_config_string("joystick", "joystick_device", nullptr);
        padfile f;
        if (named) {
            if (!stat_pad(named, f))
                break;
            if (!S_ISCHR(f.mode) && !S_ISREG(f.mode)) {
                look.refused = named;
                break;
            }
        } else if (!stat_pad(("/dev/input/js" + std::to_string(i)).c_str(), f) &&
                   !stat_pad(("/dev/js" + std::to_string(i)).c_str(), f)) {
            break;
        }
        look.found.push_back(f);
    }
    return look;
}

// The driver started again on what is there now; nothing stays held. A pad
// fewer pauses play, as the window's focus lost does.
void reinstall_pads(const padlook &look)
{
    take_pads();
    int before = num_joysticks;
    remove_joystick();
    if (look.refused.empty() && !look.found.empty())
        install_joystick(JOY_TYPE_AUTODETECT);
    lastheld = 0;
    padheld = 0;
    quitsaid = false;
    int after = num_joysticks;
    release_pads();
    if (!look.refused.empty())
        std::fprintf(stderr, "Kubiral: %s is not a pad's device; no pad is opened\n", escaped(look.refused).c_str());
    place_poll_tick();
    if (after < before)
        note_focus_lost();
    if (after != before)
        padpressed |= padbit(padplugged);
}

}  // namespace

void watch_pads()
{
    long long now = clock_ms();
    if (!watching || now < nextwatch)
        return;
    nextwatch = now + watchperiod;
    padlook look = look_for_pads();
    if (look == lastlook)
        return;
    lastlook = look;
    reinstall_pads(look);
}

unsigned stick_directions(int across, int down, unsigned before)
{
    struct pointing {
        int axis;  // 0: x, 1: y
        int sign;  // the kernel's axes grow to the right and downwards
        padaction direction;
    };
    static constexpr pointing pointings[] = {
        {0, -1, padleft},
        {0, 1, padright},
        {1, -1, padup},
        {1, 1, paddown},
    };
    const int position[] = {across, down};
    unsigned held = 0;
    for (const pointing &p : pointings) {
        int along = position[p.axis] * p.sign;
        bool was = before & padbit(p.direction);
        if (along >= halftravel || (was && along > deadzone))
            held |= padbit(p.direction);
    }
    return held & directionbits;
}

int find_pad_action(const char *name)
{
    for (int a = 0; a < padactions; a++)
        if (padactionnames[a] && strcasecmp(padactionnames[a], name) == 0)
            return a;
    return padactions;
}

const char *pad_action_name(int action) { return padactionnames[action]; }

void poll_pads()
{
    if (padinuse.exchange(true))
        return;
    poll_taken_pads();
    release_pads();
}

unsigned pad_held() { return padheld; }

void start_pads()
{
    watching = true;
    nextwatch = 0;
    watch_pads();
}

void pads_polled_by_tick(bool tick)
{
    inplay = tick;
    place_poll_tick();
}

unsigned pad_presses() { return padpressed.exchange(0); }

void forget_pad_presses()
{
    take_pads();
    poll_taken_pads();  // what is held now was pressed before
    padpressed = 0;
    release_pads();
}

bool pad_present() { return num_joysticks > 0; }
