// Fuzz target: the sound layer's WAV reader, and a sample made from what it
// accepts.
#include "fuzz_support.h"
#include "loader/loader.h"

#include <cstdint>

// Starts the library once per fuzzing process, in its own folder; the WAV reader works on the
// input bytes in memory, so no file is written for each input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_in_private_folder("wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    wavsound sound;
    // On success sound.pcm points into the input buffer itself, which is why the check below
    // bounds it by bytes and bytes + size.
    bool good = read_wav(bytes, static_cast<long>(size), sound);
    if (good) {
        if ((sound.channels != 1 && sound.channels != 2) || (sound.bits != 8 && sound.bits != 16))
            fuzz_fail("a layout outside 8/16-bit mono/stereo was accepted");
        // For example, 100 frames of 16-bit stereo come to 100 * 2 * 16 / 8 = 400 bytes, all of
        // which must lie inside the input.
        std::size_t pcmbytes = static_cast<std::size_t>(sound.frames) * sound.channels * sound.bits / 8;
        if (sound.frames < 1 || sound.pcm < bytes || sound.pcm + pcmbytes > bytes + size)
            fuzz_fail("the PCM data lies outside the file");
    }
    // The sound layer is asked whatever the reader said, so that accepting and rejecting must both
    // agree with read_wav.
    sfxsample *sample = sfx_load(bytes, static_cast<long>(size));
    if ((sample != nullptr) != good)
        fuzz_fail("the sound layer and the reader disagree");
    sfx_destroy(sample);
    return 0;
}
