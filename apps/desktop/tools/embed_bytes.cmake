# Writes the bytes of the file INPUT into the C++ header OUTPUT as the array NAME.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT}.tmp "#pragma once\n// Generated from ${INPUT}; do not edit.\nstatic unsigned char const ${NAME}[] = { ${bytes} };\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
