# The folder form of the Windows program as a zip (CPack, ZIP generator):
# draftsrt.exe and draftsrt-cli.exe beside the Tcl/Tk DLLs, the script
# libraries in the folders tcl, tk and tcl8, OpenCC's data in opencc, a
# read-me and the licences, all
# under one top folder draftsrt-<version>-win64. `cmake --build . --target
# package` leaves draftsrt-<version>-win64.zip in the build folder.
install(TARGETS draftsrt draftsrt-cli RUNTIME DESTINATION .)
install(PROGRAMS "${DRAFTSRT_WIN_DEPS}/bin/tcl86.dll" "${DRAFTSRT_WIN_DEPS}/bin/tk86.dll"
  "${DRAFTSRT_WIN_DEPS}/bin/zlib1.dll" DESTINATION .)
# "tcl" and "tk" beside the program, and Tcl's module folder tcl8 (msgcat
# and friends), which Tcl finds only beside them too.
install(DIRECTORY "${DRAFTSRT_WIN_DEPS}/lib/tcl8.6/" DESTINATION tcl)
install(DIRECTORY "${DRAFTSRT_WIN_DEPS}/lib/tk8.6/" DESTINATION tk PATTERN demos EXCLUDE)
install(DIRECTORY "${DRAFTSRT_WIN_DEPS}/lib/tcl8/" DESTINATION tcl8)
# draftsrt-cli's --convert: OpenCC's configurations and dictionaries, which
# it finds in the folder opencc beside itself.
install(DIRECTORY "${DRAFTSRT_WIN_DEPS}/opencc/data/" DESTINATION opencc)

# The read-me with Windows line ends.
set(readme_source "${CMAKE_SOURCE_DIR}/packaging/README-windows.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${readme_source}")
file(READ "${readme_source}" readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE "${CMAKE_BINARY_DIR}/README.txt" "${readme}")
install(FILES "${CMAKE_BINARY_DIR}/README.txt" DESTINATION .)

file(GLOB dependency_licenses "${DRAFTSRT_WIN_DEPS}/licenses/*")
install(FILES ${dependency_licenses} DESTINATION licenses)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses RENAME mingw-w64-runtime-copyright)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses RENAME gcc-runtime-copyright)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION licenses RENAME draftsrt-LICENSE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME draftsrt)
set(CPACK_PACKAGE_FILE_NAME "draftsrt-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_STRIP_FILES OFF)
set(CPACK_ARCHIVE_THREADS 1)
# Entries in a fixed order with fixed times, so the zip is the same bytes
# for the same commit wherever it is built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_DRAFTSRT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE CPACK_DRAFTSRT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT CPACK_DRAFTSRT_SOURCE_DATE_EPOCH)
  set(CPACK_DRAFTSRT_SOURCE_DATE_EPOCH 0)
endif()
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/normalize-zip.cmake")
include(CPack)
