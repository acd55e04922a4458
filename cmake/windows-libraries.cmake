# brotli and libcurl for the Windows core, cross-built from Debian's own source packages
# (Debian ships neither built for MinGW-w64). Included by host/windows.cmake.
#
# At configure time cmake/fetch-debian-sources.sh fetches the release's sources with
# apt-get source into RIVORI_DEBIAN_SOURCES (once; later runs only print the versions).
# At build time both are built as static MinGW-w64 libraries with their own CMake files:
# brotli's encoder and decoder, and libcurl for HTTP and HTTPS only with Schannel (the
# Windows TLS library), without OpenSSL or any other optional library. Each is configured
# and built once per build folder (ExternalProject stamps), so a repeated build reuses them.
#
# Results: the imported targets rivori::brotli and rivori::curl.
include(ExternalProject)

set(RIVORI_DEBIAN_SOURCES ${CMAKE_BINARY_DIR}/debian-sources CACHE PATH
    "Where the Debian sources of brotli and curl are fetched to and unpacked")
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/fetch-debian-sources.sh ${RIVORI_DEBIAN_SOURCES} brotli curl
  RESULT_VARIABLE fetch_status
  OUTPUT_VARIABLE fetch_output
  ERROR_VARIABLE fetch_error
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT fetch_status EQUAL 0)
  message(FATAL_ERROR "${fetch_error}")
endif()
string(REPLACE "\n" ";" fetch_lines "${fetch_output}")
foreach(line IN LISTS fetch_lines)
  message(STATUS "${line}")
endforeach()

set(MINGW_TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
set(THIRD_PARTY_BUILD ${CMAKE_BINARY_DIR}/third-party)
set(MINGW_PREFIX_DIR ${THIRD_PARTY_BUILD}/mingw)
# Imported targets name their include folders at configure time, before the builds fill them.
file(MAKE_DIRECTORY ${MINGW_PREFIX_DIR}/include)

# Every find of an optional library is switched off, so nothing from the MinGW tree or
# elsewhere slips into the libraries.
set(NO_OPTIONAL_PACKAGES)
foreach(package ZLIB OpenSSL Brotli Zstd NGHTTP2 NGHTTP3 NGTCP2 Quiche MSH3 LibSSH2 LibSSH Libidn2 LibPSL GSS
                CARES LDAP Perl)
  list(APPEND NO_OPTIONAL_PACKAGES -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()

# --- brotli: only the three static libraries, no command-line tool -------------------
set(BROTLI_SOURCE ${RIVORI_DEBIAN_SOURCES}/brotli)
set(BROTLI_BUILD ${THIRD_PARTY_BUILD}/brotli-build)
set(BROTLI_LIBRARIES brotlienc-static brotlidec-static brotlicommon-static)
set(BROTLI_FILES)
foreach(library IN LISTS BROTLI_LIBRARIES)
  list(APPEND BROTLI_FILES ${BROTLI_BUILD}/lib${library}.a)
endforeach()
ExternalProject_Add(brotli-mingw
  SOURCE_DIR ${BROTLI_SOURCE}
  BINARY_DIR ${BROTLI_BUILD}
  PREFIX ${THIRD_PARTY_BUILD}/brotli
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${MINGW_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli
             -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=ON ${NO_OPTIONAL_PACKAGES}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${BROTLI_LIBRARIES}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BROTLI_FILES}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

add_library(rivori_brotli_common STATIC IMPORTED)
set_target_properties(rivori_brotli_common PROPERTIES IMPORTED_LOCATION ${BROTLI_BUILD}/libbrotlicommon-static.a)
add_library(rivori_brotli_dec STATIC IMPORTED)
set_target_properties(rivori_brotli_dec PROPERTIES IMPORTED_LOCATION ${BROTLI_BUILD}/libbrotlidec-static.a
                      INTERFACE_LINK_LIBRARIES rivori_brotli_common)
add_library(rivori_brotli_enc STATIC IMPORTED)
set_target_properties(rivori_brotli_enc PROPERTIES IMPORTED_LOCATION ${BROTLI_BUILD}/libbrotlienc-static.a
                      INTERFACE_LINK_LIBRARIES rivori_brotli_common)
add_library(rivori_brotli INTERFACE)
target_include_directories(rivori_brotli SYSTEM INTERFACE ${BROTLI_SOURCE}/c/include)
target_link_libraries(rivori_brotli INTERFACE rivori_brotli_dec rivori_brotli_enc)
add_dependencies(rivori_brotli brotli-mingw)
add_library(rivori::brotli ALIAS rivori_brotli)

# --- libcurl: static, HTTP and HTTPS only, TLS by Schannel ----------------------------
set(CURL_LIBRARY_FILE ${MINGW_PREFIX_DIR}/lib/libcurl.a)
ExternalProject_Add(curl-mingw
  SOURCE_DIR ${RIVORI_DEBIAN_SOURCES}/curl
  BINARY_DIR ${THIRD_PARTY_BUILD}/curl-build
  PREFIX ${THIRD_PARTY_BUILD}/curl
  INSTALL_DIR ${MINGW_PREFIX_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${MINGW_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DPICKY_COMPILER=OFF -DCURL_LTO=OFF
    # only http:// and https://
    -DHTTP_ONLY=ON
    # TLS from Windows itself; its certificate store, so no CA bundle
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    # no optional library of any kind
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF
    -DUSE_MSH3=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF
    -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
    -DUSE_WIN32_LDAP=OFF -DCURL_USE_OPENLDAP=OFF
    # file names (the cookie store) are UTF-8 and opened with the wide Windows calls
    -DENABLE_UNICODE=ON
    ${NO_OPTIONAL_PACKAGES}
  BUILD_BYPRODUCTS ${CURL_LIBRARY_FILE}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

add_library(rivori_curl_library STATIC IMPORTED)
set_target_properties(rivori_curl_library PROPERTIES IMPORTED_LOCATION ${CURL_LIBRARY_FILE})
add_library(rivori_curl INTERFACE)
target_include_directories(rivori_curl SYSTEM INTERFACE ${MINGW_PREFIX_DIR}/include)
target_compile_definitions(rivori_curl INTERFACE CURL_STATICLIB)
# What a static libcurl with Schannel needs from Windows (its libcurl.pc lists the same).
target_link_libraries(rivori_curl INTERFACE rivori_curl_library ws2_32 crypt32 bcrypt advapi32)
add_dependencies(rivori_curl curl-mingw)
add_library(rivori::curl ALIAS rivori_curl)
