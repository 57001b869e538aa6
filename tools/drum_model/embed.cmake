# Writes a C++ source defining audio::ml::embedded_model() over the bytes of a
# file, so the drum classifier's model is part of the program (g++ 12 has no
# #embed). Run by the build: cmake -DINPUT=model.onnx -DOUTPUT=out.cpp -P embed.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed.cmake: ${INPUT} is missing")
endif()
get_filename_component(input_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes to a line keeps the generated source readable in a debugger.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name} by tools/drum_model/embed.cmake; do not edit.
#include \"audio/ml/embedded_model.hpp\"

namespace audio::ml {
namespace {

alignas(16) const std::uint8_t kModel[${byte_count} + 1] = {
${bytes}
0};

}  // namespace

std::span<const std::uint8_t> embedded_model() { return {kModel, ${byte_count}}; }

}  // namespace audio::ml
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
