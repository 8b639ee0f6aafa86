# The single-file program: draftsrt.exe linked fully static (only Windows'
# own DLLs), carrying Tcl's and Tk's script libraries and the OpenCC files of
# the window's conversions in its image as one RCDATA resource, which it
# serves from memory. Built beside the folder form as
# draftsrt-<version>-win64.exe.
set(DRAFTSRT_STATIC "${DRAFTSRT_WIN_DEPS}/static")
find_program(DRAFTSRT_TCLSH NAMES tclsh8.6 tclsh REQUIRED)

set(draftsrt_static_tcl
  "${DRAFTSRT_STATIC}/lib/libtk86.a" "${DRAFTSRT_STATIC}/lib/libtcl86.a" "${DRAFTSRT_STATIC}/lib/libtclstub86.a"
  netapi32 userenv ws2_32 gdi32 comdlg32 imm32 comctl32 shell32 uuid ole32 oleaut32 advapi32 user32 kernel32)

# The Tk layer and the window once more, for static Tcl/Tk.
add_library(draftsrt_tk_static STATIC ${draftsrt_tk_sources})
target_include_directories(draftsrt_tk_static PUBLIC ${CMAKE_SOURCE_DIR} ${TCL_INCLUDE_PATH})
target_compile_definitions(draftsrt_tk_static PUBLIC STATIC_BUILD)
target_link_libraries(draftsrt_tk_static PUBLIC ${draftsrt_static_tcl})
add_library(draftsrt_window_static STATIC window/application.cc)
target_link_libraries(draftsrt_window_static PUBLIC draftsrt_tk_static draftsrt_reader draftsrt_convert)

# The conversions the window offers: their configurations and the
# dictionaries those name, gathered in one folder for the packer.
set(DRAFTSRT_CARRIED_CONVERSIONS s2twp s2hk t2s)
set(draftsrt_carried_opencc "${CMAKE_BINARY_DIR}/carried-opencc")
file(REMOVE_RECURSE "${draftsrt_carried_opencc}")
set(draftsrt_carried_inputs "")
foreach(name IN LISTS DRAFTSRT_CARRIED_CONVERSIONS)
  set(configuration "${DRAFTSRT_WIN_DEPS}/opencc/data/${name}.json")
  file(READ "${configuration}" text)
  string(REGEX MATCHALL "\"file\": *\"[^\"]+\"" named "${text}")
  list(APPEND draftsrt_carried_inputs "${configuration}")
  foreach(entry IN LISTS named)
    string(REGEX REPLACE "^\"file\": *\"([^\"]+)\"$" "\\1" dictionary "${entry}")
    list(APPEND draftsrt_carried_inputs "${DRAFTSRT_WIN_DEPS}/opencc/data/${dictionary}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES draftsrt_carried_inputs)
file(COPY ${draftsrt_carried_inputs} DESTINATION "${draftsrt_carried_opencc}")

# Deflated per file by default; stored as they are for comparing start-up.
option(DRAFTSRT_PACK_STORE "Store the script libraries in the single file uncompressed" OFF)
set(draftsrt_pack_options -exclude tk/demos)
if(DRAFTSRT_PACK_STORE)
  list(APPEND draftsrt_pack_options -store)
endif()
set(draftsrt_runtime_files "${CMAKE_BINARY_DIR}/runtime-files.bin")
file(GLOB_RECURSE draftsrt_runtime_inputs CONFIGURE_DEPENDS
  "${DRAFTSRT_WIN_DEPS}/lib/tcl8.6/*" "${DRAFTSRT_WIN_DEPS}/lib/tk8.6/*" "${DRAFTSRT_WIN_DEPS}/lib/tcl8/*")
add_custom_command(OUTPUT "${draftsrt_runtime_files}"
  COMMAND "${DRAFTSRT_TCLSH}" "${CMAKE_SOURCE_DIR}/tools/pack_files.tcl" "${draftsrt_runtime_files}"
    "tcl=${DRAFTSRT_WIN_DEPS}/lib/tcl8.6" "tk=${DRAFTSRT_WIN_DEPS}/lib/tk8.6" "tcl8=${DRAFTSRT_WIN_DEPS}/lib/tcl8"
    "opencc=${draftsrt_carried_opencc}" ${draftsrt_pack_options}
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/pack_files.tcl" ${draftsrt_runtime_inputs} ${draftsrt_carried_inputs}
  COMMENT "Packing the script libraries and OpenCC's files into the single-file program"
  VERBATIM)

configure_file("${CMAKE_SOURCE_DIR}/app/draftsrt-single.rc.in" draftsrt-single.rc @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/draftsrt-single.rc" PROPERTIES
  OBJECT_DEPENDS "${draftsrt_runtime_files};${CMAKE_BINARY_DIR}/draftsrt.rc")
set(DRAFTSRT_SINGLE_NAME "draftsrt-${PROJECT_VERSION}-win64")
add_executable(draftsrt_single WIN32 app/main.cc app/main_win32.cc "${CMAKE_BINARY_DIR}/draftsrt-single.rc")
set_target_properties(draftsrt_single PROPERTIES OUTPUT_NAME "${DRAFTSRT_SINGLE_NAME}")
target_include_directories(draftsrt_single PRIVATE "${DRAFTSRT_STATIC}/tk-rc" "${CMAKE_BINARY_DIR}")
target_link_options(draftsrt_single PRIVATE -municode)
target_link_libraries(draftsrt_single PRIVATE draftsrt_window_static draftsrt_start)
