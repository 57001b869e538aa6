#pragma once
// The product logo: seven lines, the one copy shared by the splash, the
// console update prompt, the help overlay and the output history box. Lines
// 1 to 5 spell the name in capital block letters, line 6 holds their lower
// tips, line 7 the word under them. No line is wider than kLogoWidth columns,
// so each fits the 40 columns the splash gives it. Plain ASCII, so byte
// counts are column counts.

#include <array>
#include <cstddef>
#include <string_view>

namespace ui {

inline constexpr std::size_t kLogoWidth = 39;

inline constexpr std::array<std::string_view, 7> kLogo{
    R"(__     __  ____   _      _   _    ___)",
    R"(\ \   / / | ___| | |    | | / )  / _ \)",
    R"( \ \ / /  | |_   | |    | |/ /  | | | |)",
    R"(  \ Y /   |  _|  | |    |   (   | | | |)",
    R"(   \_/    | |__  | |__  | |\ \  | |_| |)",
    R"(    .     |____| |____| |_| \_)  \___/)",
    R"(          S  A  M  P  L  E  R)",
};

}  // namespace ui
