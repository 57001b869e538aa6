# Writes a C++ source defining a function that returns the bytes of a file, so
# data such as the drum classifier's model is part of the program (g++ 12 has
# no #embed). Run by the build:
#   cmake -DINPUT=model.onnx -DOUTPUT=out.cpp [-DHEADER=h -DNAMESPACE=n -DFUNCTION=f] -P embed.cmake
# The defaults give audio::ml::embedded_model() declared in audio/ml/embedded_model.hpp.
if(NOT DEFINED HEADER)
  set(HEADER "audio/ml/embedded_model.hpp")
endif()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "audio::ml")
endif()
if(NOT DEFINED FUNCTION)
  set(FUNCTION "embedded_model")
endif()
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
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

alignas(16) const std::uint8_t kBytes[${byte_count} + 1] = {
${bytes}
0};

}  // namespace

std::span<const std::uint8_t> ${FUNCTION}() { return {kBytes, ${byte_count}}; }

}  // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
