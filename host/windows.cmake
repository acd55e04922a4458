# The host's core cross-built for Windows (make windows-core), with its unit tests as
# .exe programs run under Wine. brotli and libcurl are built from Debian's sources
# (cmake/windows-libraries.cmake). Left out: the opener's path checks (Linux launchers)
# and the window (GTK); see docs/windows.md.
set(HOST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CORE_DIR ${HOST_DIR}/src/core)

include(${PROJECT_SOURCE_DIR}/cmake/windows-libraries.cmake)

# nlohmann/json is header-only: its Debian headers serve the cross build too, without
# putting the rest of /usr/include in the compiler's way.
find_path(NLOHMANN_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${NLOHMANN_JSON_HEADERS}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third-party)

add_library(rivori_core STATIC
  ${CORE_DIR}/allowlist.cpp
  ${CORE_DIR}/assets.cpp
  ${CORE_DIR}/commands.cpp
  ${CORE_DIR}/datafile.cpp
  ${CORE_DIR}/fetch_request.cpp
  ${CORE_DIR}/file_ops_win.cpp
  ${CORE_DIR}/folders_win.cpp
  ${CORE_DIR}/http_fetch.cpp
  ${CORE_DIR}/page_guard.cpp
  ${CORE_DIR}/sampler.cpp
  ${CORE_DIR}/sampler_win.cpp
  ${CORE_DIR}/serial_worker.cpp
  ${CORE_DIR}/url.cpp
  ${CORE_DIR}/utf16_win.cpp)
target_include_directories(rivori_core PUBLIC ${HOST_DIR}/src ${CMAKE_BINARY_DIR}/third-party)
# Windows 10 and later; wide (UTF-16) system calls throughout.
target_compile_definitions(rivori_core PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                           WIN32_LEAN_AND_MEAN)
target_link_libraries(rivori_core PUBLIC rivori::brotli rivori::curl shell32 ole32 uuid advapi32 iphlpapi ws2_32)
# GCC 12 at -O3 warns falsely about "-" + std::to_string(…) inside libstdc++ (GCC bug 105651).
target_compile_options(rivori_core PRIVATE -Wno-restrict)

# Generated as on Linux (cmake/rivori.cmake): the page's security policy and the host of
# the speech-model source on the allow-list; the page's settings and libraries for the pack.
set(PAGE_CONFIG_ROOT ${CMAKE_BINARY_DIR}/page-config)
rivori_generate_config(${CMAKE_BINARY_DIR}/generated ${PAGE_CONFIG_ROOT})
rivori_page_vendor(${CMAKE_BINARY_DIR}/page-vendor VENDOR_FILES)
target_include_directories(rivori_core PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The packer as a Windows program: pack_test runs it under Wine on small folders.
add_executable(rivori-pack ${HOST_DIR}/tools/pack.cpp)
target_link_libraries(rivori-pack PRIVATE rivori_core)

# The page files packed at build time, by the packer built for this machine from the same
# sources (cmake/native-pack), and assembled into the object the Windows program links in.
# Voice clips are made by the Linux build only; this pack holds ui/, the page's settings and libraries.
include(ExternalProject)
set(NATIVE_PACK_BUILD ${CMAKE_BINARY_DIR}/native-pack)
ExternalProject_Add(rivori-pack-native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/native-pack
  BINARY_DIR ${NATIVE_PACK_BUILD}
  PREFIX ${CMAKE_BINARY_DIR}/third-party/native-pack
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DGENERATED_DIR=${CMAKE_BINARY_DIR}/generated
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${NATIVE_PACK_BUILD}/rivori-pack
  LOG_CONFIGURE ON LOG_OUTPUT_ON_FAILURE ON)
# Built again when its sources change (and only then).
ExternalProject_Add_StepDependencies(rivori-pack-native build ${HOST_DIR}/tools/pack.cpp ${CORE_DIR}/assets.cpp
                                     ${CORE_DIR}/assets.h ${CORE_DIR}/result.h ${CMAKE_BINARY_DIR}/generated/csp.inc
                                     ${PROJECT_SOURCE_DIR}/cmake/native-pack/CMakeLists.txt)
set(UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(UI_PACK ${CMAKE_BINARY_DIR}/ui.pack)
file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS ${UI_DIR}/*)
add_custom_command(
  OUTPUT ${UI_PACK}
  COMMAND ${NATIVE_PACK_BUILD}/rivori-pack ${UI_DIR} ${UI_PACK} ${PAGE_CONFIG_ROOT} ${CMAKE_BINARY_DIR}/page-vendor
  DEPENDS rivori-pack-native ${NATIVE_PACK_BUILD}/rivori-pack ${UI_FILES} ${VENDOR_FILES} ${PAGE_CONFIG_ROOT}/speech-source.json
  COMMENT "Packing page files"
  VERBATIM)
# The same blob source as on Linux, without its ELF-only stack note (PE objects have none).
file(READ ${HOST_DIR}/src/ui_blob.S.in UI_BLOB_SOURCE)
string(REGEX REPLACE "[^\n]*\\.note\\.GNU-stack[^\n]*\n" "" UI_BLOB_SOURCE "${UI_BLOB_SOURCE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOST_DIR}/src/ui_blob.S.in)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ui_blob.S CONTENT "${UI_BLOB_SOURCE}" @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/ui_blob.S PROPERTIES OBJECT_DEPENDS ${UI_PACK})
add_library(rivori_ui_blob OBJECT ${CMAKE_BINARY_DIR}/ui_blob.S)

# GoogleTest from Debian's sources (package googletest), built with the cross compiler.
set(GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The tests that hold on every platform, and the Windows ones.
set(WINDOWS_TESTS
  ${HOST_DIR}/tests/allowlist_test.cpp
  ${HOST_DIR}/tests/assets_test.cpp
  ${HOST_DIR}/tests/commands_test.cpp
  ${HOST_DIR}/tests/pack_test.cpp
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

# pack_test starts the packer through the Windows command interpreter, so it gets the
# packer's Windows path (Wine shows the Linux root as drive Z:).
set_target_properties(rivori-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
string(REPLACE "/" "\\\\" PACK_WINDOWS_PATH "Z:${CMAKE_BINARY_DIR}/rivori-pack.exe")
target_compile_definitions(pack_test PRIVATE "RIVORI_PACK=\"${PACK_WINDOWS_PATH}\"")
add_dependencies(pack_test rivori-pack)
