# cmake -DINPUT=<image> -DOUTPUT=<cpp> -P embed_image.cmake
# Turns the raw flash image into a constant array, checked again here because
# the file may have changed since configuration.
file(SIZE "${INPUT}" size)
if(NOT size EQUAL 32768)
  message(FATAL_ERROR "firmware image ${INPUT} holds ${size} bytes; a Kest I image is exactly 32768 bytes")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes per line keeps the generated file readable in a debugger.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_of_bytes)
string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include \"firmware/firmware_image.h\"\n\n"
"const unsigned char firmware_image[FIRMWARE_IMAGE_SIZE] = {\n    ${bytes}\n};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
