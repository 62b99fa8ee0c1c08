# The music patch set. The game library plays MIDI through its own software
# synthesiser (DIGMID) only when it finds a patch set; this builds one with
# its pat2dat tool from Debian's freepats, holding only the instruments and
# drums that the tunes use.
#
# Where it goes: the library looks for patches.dat in the folder of the
# executable, then in $ALLEGRO, $ULTRADIR and the user's home and /etc; it
# does not look in the working directory, and it reads no allegro.cfg from
# there either. So the patch set is placed next to the game binary, where
# every way of starting the game finds it (data/ as the working directory
# included) without a configuration file or environment variable.
#
# It is sealed under the packfile password: the game keeps that password set
# after loading data.dat, and the synthesiser reads patches.dat through the
# same packfile layer when a tune starts.
#
# Included from tools/CMakeLists.txt after the tunes' rules: uses work,
# passfile and buildtag from there, and the tunes from the manifest.

find_program(KUBIRAL_PAT2DAT pat2dat REQUIRED)
find_file(KUBIRAL_FREEPATS_CFG freepats.cfg PATHS /etc/timidity /usr/share/midi/freepats
          NO_DEFAULT_PATH REQUIRED)

add_executable(kubiral_seal seal.cpp)
target_link_libraries(kubiral_seal PRIVATE PkgConfig::ALLEGRO)
target_compile_options(kubiral_seal PRIVATE -fno-sanitize=all)
target_link_options(kubiral_seal PRIVATE -fno-sanitize=all)

# The music's level: every waveform of the patch set scaled by this, so
# that the tunes sit well under the sound effects (tools/patchshape.cpp says
# why there rather than in the tunes; tests/unit/mix_tests.cpp measures the mix).
set(KUBIRAL_MUSIC_GAIN 0.125)
# The instruments shaped for the tunes: the layers, lengths and rates their
# notes need, tuned to the steps of the mixer at the game's rate.
add_executable(kubiral_patchshape patchshape.cpp patchnotes.cpp patchwave.cpp)
target_compile_options(kubiral_patchshape PRIVATE -fno-sanitize=all)
target_link_options(kubiral_patchshape PRIVATE -fno-sanitize=all)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/loader/loader.h mixrate_line REGEX "constexpr int mixrate = [0-9]+")
if(NOT mixrate_line MATCHES "mixrate = ([0-9]+)")
  message(FATAL_ERROR "no mixrate in src/loader/loader.h")
endif()
set(KUBIRAL_MIX_RATE ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/loader/loader.h)

set(KUBIRAL_PATCHES ${CMAKE_BINARY_DIR}/patches.dat CACHE INTERNAL "The built music patch set")
list(TRANSFORM kubiral_tunes_files PREPEND ${work}/ OUTPUT_VARIABLE tune_paths)
string(REPLACE ";" "|" tune_arg "${tune_paths}")  # one argument through the command line
add_custom_command(OUTPUT ${KUBIRAL_PATCHES}
  COMMAND ${CMAKE_COMMAND} -DPAT2DAT=${KUBIRAL_PAT2DAT} -DFREEPATS=${KUBIRAL_FREEPATS_CFG}
          -DSEAL=$<TARGET_FILE:kubiral_seal> -DPATCHSHAPE=$<TARGET_FILE:kubiral_patchshape>
          -DGAIN=${KUBIRAL_MUSIC_GAIN} -DMIXRATE=${KUBIRAL_MIX_RATE} -DPASSFILE=${passfile} -DWORK=${work}
          -DTUNES=${tune_arg} -DOUT=${KUBIRAL_PATCHES} -DTAG=${buildtag}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/patchset.cmake
  DEPENDS ${tune_paths} kubiral_seal kubiral_patchshape ${passfile} ${KUBIRAL_FREEPATS_CFG}
          ${CMAKE_CURRENT_SOURCE_DIR}/patchset.cmake
  COMMENT "Building the music patch set" VERBATIM)
add_custom_target(kubiral_patches ALL DEPENDS ${KUBIRAL_PATCHES})
add_dependencies(kubiral kubiral_patches)
