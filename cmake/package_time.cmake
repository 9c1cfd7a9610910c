# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# time the package carries, in its archives' entries, its archive headers
# and the stripped Windows program's header, is SOURCE_DATE_EPOCH when the
# environment sets it, and otherwise the time of the commit the sources are
# checked out at. Two packages of one commit, made in different folders at
# different times, are then the same byte for byte.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
execute_process(COMMAND git -C "${CPACK_CYCLECHECK_SOURCE_DIR}" log -1 --format=%ct
                OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
  # CPack's archive writer and strip read it from the environment.
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
else()
  message(WARNING "The sources have no commit to take the package's time from (${errors}): "
                  "the package carries the time it was made. Set SOURCE_DATE_EPOCH to the "
                  "sources' time in seconds to make it the same from build to build.")
endif()
