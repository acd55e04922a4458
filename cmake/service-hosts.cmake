# The fetch's allow-list rows, made from the page's own table of public services
# (ui/servicehosts.js: a JSON object literal), so the page and the host name the
# same hosts. Writes OUT_INC (C++, included by host/src/core/allowlist.cpp) and
# re-runs the configuration whenever the table changes.
function(rivori_service_hosts TABLE_JS OUT_INC)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TABLE_JS})
  file(READ ${TABLE_JS} text)
  string(FIND "${text}" "{" first)
  string(FIND "${text}" "}" last REVERSE)
  if(first EQUAL -1 OR last LESS first)
    message(FATAL_ERROR "${TABLE_JS}: no table object")
  endif()
  math(EXPR length "${last} - ${first} + 1")
  string(SUBSTRING "${text}" ${first} ${length} table)

  string(JSON count ERROR_VARIABLE error LENGTH "${table}" services)
  if(error)
    message(FATAL_ERROR "${TABLE_JS}: the table is not plain JSON with a services list: ${error}")
  endif()
  set(rows "")
  set(maker_host "")
  math(EXPR top "${count} - 1")
  foreach(i RANGE ${top})
    string(JSON name GET "${table}" services ${i} name)
    string(JSON host GET "${table}" services ${i} host)
    string(JSON about GET "${table}" services ${i} about)
    string(JSON sub_hosts ERROR_VARIABLE missing GET "${table}" services ${i} subHosts)
    string(JSON large ERROR_VARIABLE missing GET "${table}" services ${i} large)
    # Only plain lower-case DNS names reach the C++ text, and a description without quotes.
    if(NOT host MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$" OR about MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${TABLE_JS}: service ${name}: not a plain host name or description")
    endif()
    set(sub "false")
    if(sub_hosts STREQUAL "ON")
      set(sub "true")
    endif()
    set(limit "rivori::core::default_max_body")
    if(large STREQUAL "ON")
      set(limit "rivori::core::large_max_body")
    endif()
    string(APPEND rows "    {\"${about}\", \"${host}\", ${sub}, ${limit}},\n")
    if(name STREQUAL "maker")
      set(maker_host "${host}")
    endif()
  endforeach()
  if(maker_host STREQUAL "")
    message(FATAL_ERROR "${TABLE_JS}: no \"maker\" service")
  endif()

  file(CONFIGURE OUTPUT ${OUT_INC} CONTENT
"// Made by the build from ui/servicehosts.js.
inline constexpr std::string_view service_maker_host = \"${maker_host}\";
inline constexpr rivori::core::AllowedHost service_host_rows[] = {
${rows}};
" @ONLY)
endfunction()
