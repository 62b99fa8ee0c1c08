# Run by cpack on each package it has made (CPACK_POST_BUILD_SCRIPTS).
# CPack gives the three members of a .deb (debian-binary, control.tar.*,
# data.tar.*) the modes of its own temporary files, and so the packer's
# umask; this sets each member's mode to 100644, as dpkg-deb writes it.
#
# The .deb is an ar archive: "!<arch>\n", then per member a 60-byte text
# header (name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n") and
# the member itself, padded to an even length.
find_program(dd dd REQUIRED)
set(magic_size 8)
set(header_size 60)
set(mode_offset 40)
set(size_offset 48)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" end)
  set(at ${magic_size})
  while(at LESS end)
    file(READ "${deb}" header OFFSET ${at} LIMIT ${header_size})
    string(SUBSTRING "${header}" ${size_offset} 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "ar_modes.cmake: no member header at byte ${at} of ${deb}")
    endif()
    math(EXPR mode_at "${at} + ${mode_offset}")
    execute_process(COMMAND sh -c "printf '%-8s' 100644 | \"$0\" of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
                            "${dd}" "${deb}" ${mode_at}
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + ${header_size} + ${size} + ${size} % 2")
  endwhile()
endforeach()
