# Writes the text file IN as a C++ string constant into OUT.
file(READ ${IN} content)
file(WRITE ${OUT} "// generated from bridge.js\nnamespace rivori::platform::gtk {\nextern const char* const k_bridge_script = R\"rivori_js(${content})rivori_js\";\n}\n")
