# Reads tools/datafiles.manifest, the one list of the datafiles' objects,
# and writes ${KUBIRAL_GENERATED}/datafile_index.h from it. For the asset
# build it sets:
#   kubiral_datafiles             the datafiles, in the manifest's order
#   kubiral_<name>_objects        each datafile's objects as TYPE;file pairs
#   kubiral_<maker>_files         the files each asset program makes
# where <name> is the datafile's name without ".dat".
set(manifest ${CMAKE_CURRENT_LIST_DIR}/datafiles.manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})

set(kind_BMP DAT_BITMAP)
set(kind_DATA DAT_DATA)
set(kind_MIDI DAT_MIDI)
set(kind_FONT DAT_FONT)

# Pads text with spaces to width, so the header's columns line up.
function(pad text width out)
  string(LENGTH "${text}" length)
  if(length LESS width)
    math(EXPR missing "${width} - ${length}")
    string(REPEAT " " ${missing} spaces)
    string(APPEND text "${spaces}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(kubiral_datafiles)
set(tilesize)
set(globals)
file(STRINGS ${manifest} lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  elseif(line MATCHES "^tilesize +([1-9][0-9]*)$")
    set(tilesize ${CMAKE_MATCH_1})
  elseif(line MATCHES "^([a-z0-9]+)\\.dat +([A-Z]+) +([A-Za-z0-9_.]+) +([A-Za-z_][A-Za-z0-9_]*) +([a-z]+)$")
    set(name ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    set(file ${CMAKE_MATCH_3})
    set(global ${CMAKE_MATCH_4})
    set(maker ${CMAKE_MATCH_5})
    if(NOT DEFINED kind_${type})
      message(FATAL_ERROR "${manifest}: ${file} has the unknown kind ${type}")
    endif()
    if(global IN_LIST globals)
      message(FATAL_ERROR "${manifest}: ${global} is bound twice")
    endif()
    list(APPEND globals ${global})
    if(NOT name IN_LIST kubiral_datafiles)
      list(APPEND kubiral_datafiles ${name})
      set(kubiral_${name}_objects)
      set(index_${name})
      set(kinds_${name})
      set(list_${name})
      set(count_${name} 0)
    endif()
    list(APPEND kubiral_${name}_objects ${type} ${file})
    list(APPEND kubiral_${maker}_files ${file})
    pad("    ${global} = ${count_${name}}," 24 entry)
    pad("${type}" 5 typecolumn)
    string(APPEND index_${name} "${entry}// ${typecolumn}${file}\n")
    string(APPEND kinds_${name} "\n    ${kind_${type}},")
    string(APPEND list_${name} " \\\n    X(${global}, ${kind_${type}})")
    math(EXPR count_${name} "${count_${name}} + 1")
  else()
    message(FATAL_ERROR "${manifest}: cannot read the line \"${line}\"")
  endif()
endforeach()
if(NOT tilesize)
  message(FATAL_ERROR "${manifest}: the tile size is missing")
endif()
list(TRANSFORM kubiral_datafiles APPEND .dat OUTPUT_VARIABLE datafile_names)
string(REPLACE ";" " and " datafile_names "${datafile_names}")

set(header "// The objects of ${datafile_names}: their indexes and kinds, and the
// global each is bound to. Written by the build from tools/datafiles.manifest;
// change that file, not this one.
#ifndef DATAFILE_INDEX_H
#define DATAFILE_INDEX_H

#include <allegro.h>

constexpr int tilesize = ${tilesize};  // tiles are squares this many pixels a side
")
foreach(name IN LISTS kubiral_datafiles)
  string(TOUPPER ${name} upper)
  string(APPEND header "
// ---------------------------------------------------------------- ${name}.dat

namespace ${name}object {
enum : int {
${index_${name}}    count = ${count_${name}}
};
inline constexpr int kinds[count] = {${kinds_${name}}
};
}  // namespace ${name}object

// Every object of ${name}.dat in order, as X(global, kind).
#define ${upper}_OBJECTS(X)${list_${name}}
")
endforeach()
string(APPEND header "
#endif
")
file(CONFIGURE OUTPUT ${KUBIRAL_GENERATED}/datafile_index.h CONTENT "${header}" @ONLY)
