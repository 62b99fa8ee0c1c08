// The offline renderer: a digital driver that hands every voice call to the
// library's own software mixer (as its sound-card drivers do) but writes
// nowhere, and a timer driver with no thread, whose ticks are given by
// mixdown_render in step with the frames mixed. The MIDI player and the
// synthesiser run on those ticks exactly as on the real timer thread.
#include "mixdown.h"

#include "kubiral.h"
#include "loader/loader.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// As the game: sfx_init(44100, 32) in its start-up.
constexpr int gamechannels = 32;
constexpr int defaultfragment = 512;
constexpr long silentframes = mixdownrate / 4;  // this much silence ends mixdown_settle
constexpr int outputid = AL_ID('M', 'X', 'D', 'N');
constexpr int clockid = AL_ID('M', 'X', 'C', 'K');

int fragment = defaultfragment;  // frames mixed per call, as the ALSA driver's period
std::vector<int16_t> mixbuffer;  // the last fragment mixed ...
int handedout = 0;               // ... and how many of its frames are already rendered
long long ticksowed = 0;         // timer ticks times mixdownrate not yet given

// ---- the output driver

int out_detect(int) { return TRUE; }

DIGI_DRIVER *outdriver();

int out_init(int, int voices)
{
    // Read as the ALSA driver reads it, from the settings the game made.
    fragment = get_config_int("sound", "alsa_fragsize", defaultfragment);
    mixbuffer.assign(static_cast<size_t>(fragment) * 2, 0);
    handedout = fragment;
    outdriver()->voices = voices;
    return _mixer_init(fragment * 2, mixdownrate, TRUE, TRUE, &outdriver()->voices);
}

void out_exit(int) { _mixer_exit(); }
int out_volume(int) { return 0; }

DIGI_DRIVER *outdriver()
{
    static DIGI_DRIVER d = [] {
        DIGI_DRIVER o{};
        o.id = outputid;
        o.name = o.desc = o.ascii_name = "offline mixdown";
        o.max_voices = MIXER_MAX_SFX;
        o.def_voices = MIXER_DEF_SFX;
        o.detect = out_detect;
        o.init = out_init;
        o.exit = out_exit;
        o.set_mixer_volume = out_volume;
        o.init_voice = _mixer_init_voice;
        o.release_voice = _mixer_release_voice;
        o.start_voice = _mixer_start_voice;
        o.stop_voice = _mixer_stop_voice;
        o.loop_voice = _mixer_loop_voice;
        o.get_position = _mixer_get_position;
        o.set_position = _mixer_set_position;
        o.get_volume = _mixer_get_volume;
        o.set_volume = _mixer_set_volume;
        o.ramp_volume = _mixer_ramp_volume;
        o.stop_volume_ramp = _mixer_stop_volume_ramp;
        o.get_frequency = _mixer_get_frequency;
        o.set_frequency = _mixer_set_frequency;
        o.sweep_frequency = _mixer_sweep_frequency;
        o.stop_frequency_sweep = _mixer_stop_frequency_sweep;
        o.get_pan = _mixer_get_pan;
        o.set_pan = _mixer_set_pan;
        o.sweep_pan = _mixer_sweep_pan;
        o.stop_pan_sweep = _mixer_stop_pan_sweep;
        o.set_echo = _mixer_set_echo;
        o.set_tremolo = _mixer_set_tremolo;
        o.set_vibrato = _mixer_set_vibrato;
        return o;
    }();
    return &d;
}

// ---- the clock: the library's own timer queue, ticked by hand

int clock_init() { return 0; }
void clock_exit() {}

TIMER_DRIVER handclock = {
    clockid, "",      "",     "hand-wound clock", clock_init, clock_exit, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};

_DRIVER_INFO digilist[] = {{outputid, nullptr, TRUE}, {0, nullptr, 0}};
_DRIVER_INFO midilist[] = {{MIDI_DIGMID, &midi_digmid, TRUE}, {0, nullptr, 0}};
_DRIVER_INFO clocklist[] = {{clockid, &handclock, TRUE}, {0, nullptr, 0}};

// Everything runs on the caller's thread, so the library's locks need not lock.
int nolock;
void *make_lock() { return &nolock; }
void no_lock(void *) {}

_DRIVER_INFO *digi_drivers() { return digilist; }
_DRIVER_INFO *midi_drivers() { return midilist; }
_DRIVER_INFO *clock_drivers() { return clocklist; }

SYSTEM_DRIVER offline;

// Moves the clock on by the time of `frames` frames, firing what falls due.
void tick(long frames)
{
    ticksowed += static_cast<long long>(frames) * TIMERS_PER_SECOND;
    long due = static_cast<long>(ticksowed / mixdownrate);
    ticksowed -= static_cast<long long>(due) * mixdownrate;
    _handle_timer_tick(static_cast<int>(due));
}

}  // namespace

bool mixdown_start(const std::string &datadir, const std::string &patches, std::string &why)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        why = "the game library does not start";
        return false;
    }
    digilist[0].driver = outdriver();
    offline = *system_driver;
    offline.digi_drivers = digi_drivers;
    offline.midi_drivers = midi_drivers;
    offline.timer_drivers = clock_drivers;
    offline.create_mutex = make_lock;
    offline.destroy_mutex = offline.lock_mutex = offline.unlock_mutex = no_lock;
    system_driver = &offline;
    set_color_depth(32);

    sfx_init(mixdownrate, gamechannels);
    set_config_string("sound", "patches", patches.c_str());
    if (install_timer() != 0) {
        why = "the stand-in clock does not start";
        return false;
    }
    if (chdir(datadir.c_str()) != 0) {
        why = "no folder " + datadir;
        return false;
    }
    loaddatafile1();
    if (digi_card != outputid || midi_card != MIDI_DIGMID) {
        why = std::string("the sound did not start on the stand-in drivers: ") + allegro_error;
        return false;
    }
    return true;
}

int mixdown_fragment() { return fragment; }

void mixdown_render(std::vector<int16_t> &out, long frames)
{
    while (frames > 0) {
        if (handedout == fragment) {
            tick(fragment);
            _mix_some_samples(reinterpret_cast<uintptr_t>(mixbuffer.data()), 0, TRUE);
            handedout = 0;
        }
        int take = static_cast<int>(std::min<long>(frames, fragment - handedout));
        auto from = mixbuffer.begin() + handedout * 2;
        out.insert(out.end(), from, from + take * 2);
        handedout += take;
        frames -= take;
    }
}

void mixdown_settle(long limit)
{
    std::vector<int16_t> scratch;
    mixdown_render(scratch, fragment - handedout);  // to the end of the fragment under way
    long quiet = 0;
    for (long done = 0; done < limit && quiet < silentframes; done += fragment) {
        scratch.clear();
        mixdown_render(scratch, fragment);
        bool silent = std::all_of(scratch.begin(), scratch.end(), [](int16_t v) { return v == 0; });
        quiet = silent ? quiet + fragment : 0;
    }
}
