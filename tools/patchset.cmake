# Builds the music patch set: the instruments and drums that the tunes use,
# taken from Debian's freepats, shaped for the tunes at the music's level
# (scaled by GAIN; see tools/patchshape.cpp), grabbed by the game library's
# pat2dat tool and sealed under the packfile password.
#
#   cmake -DPAT2DAT=<pat2dat> -DFREEPATS=<freepats.cfg> -DSEAL=<kubiral_seal>
#         -DPATCHSHAPE=<kubiral_patchshape> -DGAIN=<0-1> -DMIXRATE=<Hz>
#         -DPASSFILE=<file> -DWORK=<folder> -DTUNES=<a.mid|b.mid> -DOUT=<patches.dat>
#         -DTAG=<text> -P patchset.cmake
#
# freepats.cfg is a TiMidity++ index; pat2dat reads the index format of the
# game library's own software synthesiser, so an index in that format is
# written first, with short names for the patch files (shaped copies in
# WORK): t<program> and p<key>, which pat2dat sorts after the index, so
# that the index is the file's first object and the synthesiser, which looks
# for it three times at start-up, finds it in the first block it reads.
# The file is built in WORK and renamed into place, so that a game or
# another build never reads half a file.
foreach(var PAT2DAT FREEPATS SEAL PATCHSHAPE GAIN MIXRATE PASSFILE WORK TUNES OUT TAG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "patchset.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" TUNES "${TUNES}")

set(stage "${WORK}/patches")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")

get_filename_component(patchdir "${FREEPATS}" DIRECTORY)
file(STRINGS "${FREEPATS}" lines)
set(section "")
set(tones "")
set(drums "")
set(shapes "")
foreach(line IN LISTS lines)
  if(line MATCHES "^dir[ \t]+([^ \t]+)")
    set(patchdir "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^(bank|drumset)[ \t]+([0-9]+)")
    set(section "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[ \t]*([0-9]+)[ \t]+([^ \t]+\\.pat)")
    set(number ${CMAKE_MATCH_1})
    set(file "${patchdir}/${CMAKE_MATCH_2}")
    if(section STREQUAL "bank0")
      set(kind tone)
      set(name "t${number}")
      math(EXPR index "${number} + 1")  # the synthesiser counts programs from 1
      string(APPEND tones "${index} ${name}\n")
    elseif(section STREQUAL "drumset0")
      set(kind drum)
      set(name "p${number}")
      string(APPEND drums "\t${number} ${name}\n")
    else()
      continue()
    endif()
    if(EXISTS "${file}")  # a patch the tunes need and that is missing fails pat2dat
      string(APPEND shapes "${kind} ${number} ${file} ${stage}/${name}.pat\n")
    endif()
  endif()
endforeach()
if(tones STREQUAL "" OR drums STREQUAL "")
  message(FATAL_ERROR "patchset.cmake: no instruments or drums found in ${FREEPATS}")
endif()
file(WRITE "${stage}/patches.list" "${shapes}")
execute_process(COMMAND "${PATCHSHAPE}" "${GAIN}" "${MIXRATE}" "${stage}/patches.list" "${stage}/shaped.txt" ${TUNES}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "shaping the patches failed:\n${output}")
endif()
file(WRITE "${stage}/default.cfg"
  "# General MIDI instruments and drums from freepats\n"
  "${tones}\n129-256 begin_multipatch default blank\n${drums}end_multipatch\n")

execute_process(COMMAND "${PAT2DAT}" -o "${stage}/raw.dat" "${stage}/default.cfg" ${TUNES}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${stage}/raw.dat")
  message(FATAL_ERROR "pat2dat failed:\n${output}")
endif()
execute_process(COMMAND "${SEAL}" "${stage}/raw.dat" "${stage}/patches.dat" "${PASSFILE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sealing the patch set failed:\n${output}")
endif()
file(REMOVE "${stage}/raw.dat")

get_filename_component(name "${OUT}" NAME)
get_filename_component(outdir "${OUT}" DIRECTORY)
set(staged "${outdir}/.${name}.${TAG}.tmp")
file(COPY_FILE "${stage}/patches.dat" "${staged}")
file(RENAME "${staged}" "${OUT}")
