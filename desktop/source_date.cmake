# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): every file and
# folder in the packages is dated SOURCE_DATE_EPOCH, and so is the ar
# archive around them. Unless the caller gives one, it is the time of the
# last commit; in a source release, which has no history, the time that
# git archive gave its files, which is that commit's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  if(EXISTS "${CPACK_KUBIRAL_SOURCE_DIR}/.git")
    execute_process(COMMAND git -C "${CPACK_KUBIRAL_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_KUBIRAL_SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
