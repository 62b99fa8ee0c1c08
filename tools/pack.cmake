# Packs a datafile with the game library's dat tool, under the packfile
# password, with the objects in exactly the listed order.
#
#   cmake -DDAT=<dat> -DPASSFILE=<file> -DLIST=<file> -DWORK=<folder> -DOUT=<datafile> -DTAG=<text> -P pack.cmake
#
# LIST holds one object a line: "<TYPE> <file>". The password is read from
# PASSFILE and handed to dat without being echoed; dat's own messages are
# shown only on failure, with the password blanked out. The datafile is
# built in WORK and then renamed into place, so that a game or another
# build never reads half a file.
foreach(var DAT PASSFILE LIST WORK OUT TAG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pack.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${PASSFILE}" password)
string(REGEX REPLACE "\n$" "" password "${password}")  # configure_file ends it with one
file(STRINGS "${LIST}" entries)
get_filename_component(name "${OUT}" NAME)
get_filename_component(outdir "${OUT}" DIRECTORY)
set(work "${WORK}/${name}")
file(REMOVE "${work}")

function(run_dat)
  execute_process(COMMAND "${DAT}" ${ARGN} -007 "${password}" COMMAND_ECHO NONE
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "Error")
    string(REPLACE "${password}" "<password>" output "${output}")
    message(FATAL_ERROR "dat failed on ${name}:\n${output}")
  endif()
endfunction()

foreach(entry IN LISTS entries)
  if(entry MATCHES "^([A-Z]+) (.+)$")
    # -n0 keeps the order of adding, -s1 drops the grabber's dates and
    # paths so that the file depends only on its contents. Compressing at
    # every step would cost seconds per object, so it is done once below.
    run_dat("${work}" -n0 -s1 -c0 -t "${CMAKE_MATCH_1}" -a "${CMAKE_MATCH_2}")
  endif()
endforeach()
run_dat("${work}" -n0 -s1 -c2)

set(staged "${outdir}/.${name}.${TAG}.tmp")
file(COPY_FILE "${work}" "${staged}")
file(RENAME "${staged}" "${OUT}")
