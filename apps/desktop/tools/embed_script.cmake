# Writes the script INPUT into the C++ header OUTPUT as one raw string literal.
file(READ ${INPUT} content)
if(content MATCHES "\\)bridge\"")
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )bridge\"")
endif()
file(WRITE ${OUTPUT}.tmp "#pragma once\n// Generated from ${INPUT}; do not edit.\nstatic char const bridge_script[] = R\"bridge(${content})bridge\";\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
