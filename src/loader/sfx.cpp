// Our sound-effects layer on the game library's own software mixer. The
// library already mixes any number of samples into one stream on a thread of
// its own, steals voices by priority and plays the music's software
// synthesiser on the same mixer, so the effects and the music share one
// output and one volume. A play call only claims a voice and returns.
#include "loader.h"

#include <cstdint>
#include <cstdio>
#include <new>

struct sfxsample {
    SAMPLE *sample;
    int volume;
};

namespace {

constexpr int defaultvolume = 255;
constexpr int centrepan = 128;
constexpr int ownpitch = 1000;  // play_sample's frequency: the sample's own
// Voices for the music's software synthesiser, on top of the effects' voices;
// together they fill the mixer's 64.
constexpr int musicvoices = 32;
// The ALSA output buffer: 4 x 512 frames, 46 ms at 44.1 kHz, so that a sound
// is heard soon after its key (the library's default buffer is 116 ms).
constexpr int alsafragment = 512;
constexpr int alsafragments = 4;

// A PCM sample of the library's own layout: unsigned, native 16-bit words.
SAMPLE *make_sample(const wavsound &sound)
{
    SAMPLE *sample = create_sample(sound.bits, sound.channels == 2, sound.rate, static_cast<int>(sound.frames));
    if (!sample)
        return nullptr;
    long values = sound.frames * sound.channels;
    if (sound.bits == 8) {
        auto *out = static_cast<unsigned char *>(sample->data);
        for (long i = 0; i < values; i++)
            out[i] = sound.pcm[i];
    } else {
        auto *out = static_cast<std::uint16_t *>(sample->data);
        for (long i = 0; i < values; i++)
            out[i] = static_cast<std::uint16_t>(le16(sound.pcm + 2 * i) ^ 0x8000);
    }
    return sample;
}

}  // namespace

void sfx_init(int rate, int channels)
{
    // Mixing rate through the library's own setting; an override is kept in
    // memory only, so no configuration file of the player's is rewritten.
    char settings[128];
    int length =
        std::snprintf(settings, sizeof settings, "[sound]\nsound_freq = %d\nalsa_fragsize = %d\nalsa_numfrags = %d\n",
                      rate, alsafragment, alsafragments);
    override_config_data(settings, length);
    reserve_voices(channels, musicvoices);
}

sfxsample *sfx_load(const void *bytes, long size)
{
    wavsound sound;
    if (!read_wav(bytes, size, sound))
        return nullptr;
    SAMPLE *sample = make_sample(sound);
    if (!sample)
        return nullptr;
    auto *handle = new (std::nothrow) sfxsample{sample, defaultvolume};
    if (!handle)
        destroy_sample(sample);
    return handle;
}

void sfx_set_defaults(sfxsample *sample, int volume, int priority)
{
    if (!sample)
        return;
    sample->volume = volume;
    sample->sample->priority = priority;
}

void sfx_play(sfxsample *sample)
{
    if (sample)
        play_sample(sample->sample, sample->volume, centrepan, ownpitch, FALSE);
}

const SAMPLE *sfx_sample(const sfxsample *sample) { return sample ? sample->sample : nullptr; }

void sfx_destroy(sfxsample *sample)
{
    if (!sample)
        return;
    destroy_sample(sample->sample);
    delete sample;
}
