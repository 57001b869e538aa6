#pragma once
// The operating system and processor this build runs on, as analytics and the
// log export report them ("os", "arch"). Fixed when the program is compiled.

#include <string_view>

namespace analytics {

#if defined(__APPLE__)
inline constexpr std::string_view kOsName = "macos";
#elif defined(__linux__)
inline constexpr std::string_view kOsName = "linux";
#else
inline constexpr std::string_view kOsName = "unknown";
#endif

#if defined(__x86_64__)
inline constexpr std::string_view kArchName = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchName = "aarch64";
#else
inline constexpr std::string_view kArchName = "unknown";
#endif

}  // namespace analytics
