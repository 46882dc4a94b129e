# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -DLENGTH_SYMBOL=name -P EmbedText.cmake
# Writes the bytes of a text resource as a C++ source: a NUL-terminated char
# array SYMBOL and its byte length LENGTH_SYMBOL (int32_t, without the NUL).
# The output is replaced only when it changes, so an unchanged resource
# recompiles nothing.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR length "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " array "${array}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n\n"
"extern const char ${SYMBOL}[] = {\n    ${array}0x00};\n"
"extern const int32_t ${LENGTH_SYMBOL} = ${length};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
