#pragma once
// The program's version, the one text every part of the program shows or sends.

#include <string_view>

namespace core {

inline constexpr std::string_view kVersion = "0.16.0";
inline constexpr std::string_view kProgramName = "velko-sampler";

}  // namespace core
