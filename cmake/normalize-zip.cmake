# Run by CPack after it made the zip: entry order, times and attributes made
# the same on every build (Debian's strip-nondeterminism), every time the
# commit's (SOURCE_DATE_EPOCH at configure time, else the commit's time).
find_program(strip_nondeterminism strip-nondeterminism REQUIRED)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${strip_nondeterminism}" --type zip --timestamp "${CPACK_DRAFTSRT_SOURCE_DATE_EPOCH}" "${zip}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
