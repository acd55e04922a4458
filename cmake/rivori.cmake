# What every build of RIVORI shares, the Linux program (host/CMakeLists.txt) and the
# Windows core (host/windows.cmake): the version check, the files generated for the
# core and the page, and the page's libraries from node_modules.
include(${CMAKE_CURRENT_LIST_DIR}/service-hosts.cmake)

# The version is PROJECT_VERSION (project() in the top-level CMakeLists.txt). The files
# that spell it out as well must say the same, or the build stops here and names them.
function(rivori_check_version)
  set(root ${PROJECT_SOURCE_DIR})
  # file | a regular expression whose first group is the version written there (no ";": it would split the list)
  set(places
    "package.json|\n  \"version\": \"([^\"]*)\""
    "package-lock.json|\n  \"version\": \"([^\"]*)\""
    "ui/app.js|\nconst VERSION = '([^']*)'"
    "ui/index.html|id=\"version\"[^>]*>Versie ([^<]*)<"
    "packaging/rivori-dashboard.1|^\\.TH [^\n]* \"RIVORI ([^\"]*)\""
    "packaging/changelog|^rivori \\(([^)]*)\\)"
    "packaging/com.vezodarevuv.rivori.metainfo.xml|<release version=\"([^\"]*)\"")
  set(wrong "")
  foreach(place IN LISTS places)
    string(FIND "${place}" "|" bar)
    string(SUBSTRING "${place}" 0 ${bar} file)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${place}" ${from} -1 pattern)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${root}/${file})
    file(READ ${root}/${file} text)
    if(NOT text MATCHES "${pattern}")
      list(APPEND wrong "${file} (no version found)")
    elseif(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      list(APPEND wrong "${file} (${CMAKE_MATCH_1})")
    endif()
  endforeach()
  if(wrong)
    list(JOIN wrong ", " wrong)
    message(FATAL_ERROR "The version is ${PROJECT_VERSION} (project() in CMakeLists.txt), but these files "
                        "say otherwise: ${wrong}. Write the same version there.")
  endif()
endfunction()

# Generated into GENERATED_DIR for the core: csp.inc, the page's security policy (csp.txt,
# one directive per line, which the preview server reads too), and speech_models.inc,
# the host of the speech-model source that goes on the fetch's allow-list. Into
# PAGE_CONFIG_ROOT, packed with the page: speech-source.json, that source's address.
#
# RIVORI_SPEECH_MODELS: where speech commands download their models: the public model
# site (zip archives, converted in the page), a mirror holding ready vosk-<lang>.tar.gz
# archives, or empty for none (speech then says its pack is unavailable; a pack can
# still be loaded from a file).
function(rivori_generate_config GENERATED_DIR PAGE_CONFIG_ROOT)
  set(RIVORI_SPEECH_MODELS "https://alphacephei.com/vosk/models/" CACHE STRING
      "Base address of the speech-model archives (https, ending in /), or empty for none")
  if(RIVORI_SPEECH_MODELS STREQUAL "")
    set(host "")
  elseif(RIVORI_SPEECH_MODELS MATCHES "^https://([a-z0-9.-]+)/([A-Za-z0-9._~/-]*/)?$")
    set(host "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "RIVORI_SPEECH_MODELS must be empty or an https address on the default port "
                        "ending in / (such as https://models.example.org/vosk/), not: ${RIVORI_SPEECH_MODELS}")
  endif()
  file(CONFIGURE OUTPUT ${GENERATED_DIR}/speech_models.inc
       CONTENT "inline constexpr std::string_view speech_models_host = \"${host}\";\n" @ONLY)
  file(CONFIGURE OUTPUT ${PAGE_CONFIG_ROOT}/speech-source.json
       CONTENT "{ \"base\": \"${RIVORI_SPEECH_MODELS}\" }\n" @ONLY)

  set(csp_file ${PROJECT_SOURCE_DIR}/host/src/core/csp.txt)
  file(STRINGS ${csp_file} csp_lines)
  list(JOIN csp_lines "; " csp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${csp_file})
  file(CONFIGURE OUTPUT ${GENERATED_DIR}/csp.inc CONTENT "\"${csp}\"\n" @ONLY)

  # The allow-list's service rows, from the table the page reads too.
  rivori_service_hosts(${PROJECT_SOURCE_DIR}/ui/servicehosts.js ${GENERATED_DIR}/service_hosts.inc)
endfunction()

# The speech recogniser and the zip reader that turns downloaded model archives into
# its form are npm packages (pinned by package-lock.json), never copied into ui/: they
# are packed from node_modules under the page paths vendor/vosk.js and vendor/fflate.js.
# Copies are kept in OUT_ROOT/vendor, a further root for the packer, and listed in
# FILES_VAR; CMake runs again when node_modules changes them.
function(rivori_page_vendor OUT_ROOT FILES_VAR)
  set(copies "")
  set(libraries
    "vosk.js|vosk-browser/dist/vosk.js"
    "fflate.js|fflate/umd/index.js")
  foreach(library IN LISTS libraries)
    string(REPLACE "|" ";" library "${library}")
    list(GET library 0 name)
    list(GET library 1 source)
    set(source ${PROJECT_SOURCE_DIR}/node_modules/${source})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: the page's npm packages are not installed. "
                          "Run `npm ci` in ${PROJECT_SOURCE_DIR} (scripts/install-deps.sh does), then build again.")
    endif()
    configure_file(${source} ${OUT_ROOT}/vendor/${name} COPYONLY)
    list(APPEND copies ${OUT_ROOT}/vendor/${name})
  endforeach()
  set(${FILES_VAR} ${copies} PARENT_SCOPE)
endfunction()
