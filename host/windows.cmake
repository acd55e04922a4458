# The host's core cross-built for Windows (make windows-core): every core piece that
# needs no library MinGW lacks, with its unit tests as .exe programs run under Wine.
# Left out: the built-in files (brotli), the allow-list and HTTP fetch (libcurl), the
# opener's path checks (Linux launchers) and the window (GTK); see docs/windows.md.
set(HOST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CORE_DIR ${HOST_DIR}/src/core)

# nlohmann/json is header-only: its Debian headers serve the cross build too, without
# putting the rest of /usr/include in the compiler's way.
find_path(NLOHMANN_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${NLOHMANN_JSON_HEADERS}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third-party)

add_library(rivori_core STATIC
  ${CORE_DIR}/commands.cpp
  ${CORE_DIR}/datafile.cpp
  ${CORE_DIR}/file_ops_win.cpp
  ${CORE_DIR}/folders_win.cpp
  ${CORE_DIR}/page_guard.cpp
  ${CORE_DIR}/sampler.cpp
  ${CORE_DIR}/sampler_win.cpp
  ${CORE_DIR}/serial_worker.cpp
  ${CORE_DIR}/utf16_win.cpp)
target_include_directories(rivori_core PUBLIC ${HOST_DIR}/src ${CMAKE_BINARY_DIR}/third-party)
# Windows 10 and later; wide (UTF-16) system calls throughout.
target_compile_definitions(rivori_core PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                           WIN32_LEAN_AND_MEAN)
target_link_libraries(rivori_core PUBLIC shell32 ole32 uuid advapi32 iphlpapi ws2_32)
# GCC 12 at -O3 warns falsely about "-" + std::to_string(…) inside libstdc++ (GCC bug 105651).
target_compile_options(rivori_core PRIVATE -Wno-restrict)

# GoogleTest from Debian's sources (package googletest), built with the cross compiler.
set(GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The tests that hold on every platform, and the Windows ones.
set(WINDOWS_TESTS
  ${HOST_DIR}/tests/commands_test.cpp
  ${HOST_DIR}/tests/page_guard_test.cpp)
file(GLOB WINDOWS_ONLY_TESTS CONFIGURE_DEPENDS ${HOST_DIR}/tests/win/*_test.cpp)
list(APPEND WINDOWS_TESTS ${WINDOWS_ONLY_TESTS})

enable_testing()
foreach(src ${WINDOWS_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE rivori_core gtest gtest_main)
  # Run through the emulator of the toolchain file (Wine), one prefix per build folder.
  add_test(NAME win_${name} COMMAND ${name})
  set_tests_properties(win_${name} PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" TIMEOUT 300)
endforeach()
