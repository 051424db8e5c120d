# Writes a C++ file that defines one text, read byte for byte from a file.
# Run as: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=function -P embed_text.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${bytes}")
# Forty characters a line keep the file readable in a diff.
string(REGEX REPLACE "((('\\\\x[0-9a-f][0-9a-f]',)){40})" "\\1\n    " chars "${chars}")
file(WRITE "${OUTPUT}.tmp"
"// Made by the build from ${INPUT}; do not edit.\n"
"#include <string_view>\n\n"
"namespace marrowgate {\n\n"
"namespace {\n"
"const char kText[${size} + 1] = {\n    ${chars}'\\0'};\n"
"}  // namespace\n\n"
"std::string_view ${NAME}() { return {kText, ${size}}; }\n\n"
"}  // namespace marrowgate\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
