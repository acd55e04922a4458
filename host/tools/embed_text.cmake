# Writes the text file IN as a C++ string constant into OUT, with @RIVORI_VERSION@
# replaced by VERSION (the project's version, from project() in CMakeLists.txt).
file(READ ${IN} content)
string(REPLACE "@RIVORI_VERSION@" "${VERSION}" content "${content}")
file(WRITE ${OUT} "// generated from bridge.js\nnamespace rivori::platform::gtk {\nextern const char* const k_bridge_script = R\"rivori_js(${content})rivori_js\";\n}\n")
