# Run by cpack on the staged tree before it packs (CPACK_PRE_BUILD_SCRIPTS):
# takes the game's debug symbols apart into the package
# <name>-dbgsym_<version>_<arch>.deb beside the .deb, and strips the game as
# Debian's own strip step does (the compiler's .comment note goes too).
#
# The symbols file is usr/lib/debug/.build-id/<first two hex digits>/<the
# rest>.debug, where gdb looks for the build id that the stripped game
# carries. Made here rather than by CPack's own debuginfo package, whose
# md5sums name the build folder.
foreach(tool objcopy strip dpkg dpkg-deb readelf)
  string(MAKE_C_IDENTIFIER ${tool} var)
  find_program(${var} ${tool} REQUIRED)
endforeach()

set(game "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KUBIRAL_GAME}")
execute_process(COMMAND "${readelf}" -n "${game}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "dbgsym.cmake: ${game} has no build id")
endif()
set(buildid "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
set(debugfile "usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")

set(name "${CPACK_PACKAGE_NAME}-dbgsym")
set(root "${CPACK_TOPLEVEL_DIRECTORY}/${name}")
file(REMOVE_RECURSE "${root}")
get_filename_component(folder "${root}/${debugfile}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}" "${root}/DEBIAN" "${root}/usr/share/doc")
# Its copyright and changelog are the game's, as in Debian's dbgsym packages.
file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${root}/usr/share/doc/${name}" SYMBOLIC)

execute_process(COMMAND "${objcopy}" --only-keep-debug --compress-debug-sections "${game}" "${root}/${debugfile}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note "${game}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${objcopy}" --add-gnu-debuglink=${root}/${debugfile} "${game}"
                COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND "${dpkg}" --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${root}/${debugfile}" bytes)
math(EXPR kib "(${bytes} + 1023) / 1024")
file(MD5 "${root}/${debugfile}" md5)
file(WRITE "${root}/DEBIAN/md5sums" "${md5}  ${debugfile}\n")
file(WRITE "${root}/DEBIAN/control"
  "Package: ${name}\n"
  "Source: ${CPACK_PACKAGE_NAME}\n"
  "Version: ${CPACK_PACKAGE_VERSION}\n"
  "Auto-Built-Package: debug-symbols\n"
  "Architecture: ${arch}\n"
  "Maintainer: ${CPACK_PACKAGE_CONTACT}\n"
  "Installed-Size: ${kib}\n"
  "Depends: ${CPACK_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})\n"
  "Section: debug\n"
  "Priority: optional\n"
  "Description: debug symbols for ${CPACK_PACKAGE_NAME}\n"
  "Build-Ids: ${buildid}\n")

# The same modes and dates whatever the umask and the clock; dpkg-deb
# dates the archive itself by SOURCE_DATE_EPOCH too (source_date.cmake).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
list(APPEND entries "${root}")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${entries}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${dpkg_deb}" --root-owner-group -Zxz --build "${root}"
                        "${CPACK_PACKAGE_DIRECTORY}/${name}_${CPACK_PACKAGE_VERSION}_${arch}.deb"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
