# Run by CPack after it made the zip: entry order, times and attributes made
# the same on every build (Debian's strip-nondeterminism), the times taken
# from SOURCE_DATE_EPOCH when it is set.
find_program(strip_nondeterminism strip-nondeterminism REQUIRED)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  set(args --type zip)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    list(APPEND args --timestamp "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(COMMAND "${strip_nondeterminism}" ${args} "${zip}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
