#pragma once
// The sample-library paths that the search benchmarks run on: folder and
// file names from word lists, the way sample packs name things
// ("Drums/Kicks/kick_punchy 03.wav"), one to four folders deep. About one
// path in twenty holds an accented Latin word or a CJK word, so the
// non-ASCII path of the matcher is measured too. The same count always
// gives the same list (a fixed seed and our own arithmetic on the raw
// generator output), so velko_bench and bench/search_vs_fzf.sh measure the
// same input on every machine.

#include <cstddef>
#include <string>
#include <vector>

namespace bench_support {

// `count` relative paths joined by "/", in generation order (not sorted).
std::vector<std::string> generate_search_paths(std::size_t count);

}  // namespace bench_support
