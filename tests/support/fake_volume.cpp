// Link seam for the unit tests: the system mixer's volume, which CI machines
// do not have. Every change is also written to standard error, so that a
// death test can see what a process did on its way out.
#include "fakes.h"

#include <cstdio>

fakevolume mixer;

extern "C" {

int get_hardware_volume(int *digi_volume, int *midi_volume)
{
    *digi_volume = mixer.digi;
    *midi_volume = mixer.midi;
    return 0;
}

int set_hardware_volume(int digi_volume, int midi_volume)
{
    // -1 leaves a volume as it is, as the library does.
    if (digi_volume >= 0)
        mixer.digi = digi_volume;
    if (midi_volume >= 0)
        mixer.midi = midi_volume;
    std::fprintf(stderr, "hardware volume %d %d\n", mixer.digi, mixer.midi);
    return 0;
}

}  // extern "C"
