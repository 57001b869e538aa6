#pragma once
// The start-up's update offer, on the plain console before the terminal is
// taken over: find out whether a newer release exists (the cached answer
// while it is less than a day old, else a check of the storage server,
// falling back to the cache whatever its age when that fails), and when one
// does, show the logo and ask
//
//     Update available: 0.16.0 → 0.17.0
//
//     Update now? [Y/n]
//
// A yes runs the console self-update. Main thread, blocking (the check may
// take up to its 30 s time limit).

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/error.hpp"
#include "update/cache.hpp"
#include "update/event.hpp"

namespace app::startup_update {

struct Seams {
  std::function<std::optional<update::UpdateCache>()> load_cache;
  std::function<std::optional<update::UpdateCheck>()> cached_update;
  std::function<core::Result<update::UpdateCheck>()> check;
  std::function<std::chrono::system_clock::time_point()> now;
  // Whether standard input is a terminal: only then is an answer read.
  std::function<bool()> input_is_terminal;
  // One line of input without its line break; none at the end of input or
  // on a read error.
  std::function<std::optional<std::string>()> read_line;
  std::function<core::Result<void>(std::ostream& out)> self_update;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::ostream* out = nullptr;
};

// The program's: update_cache.json, the storage server, standard input and
// output, a real sleep.
Seams program_seams();

// The answer to offer, if any: fresh cache, else a check, else the cache.
std::optional<update::UpdateCheck> find_update(const Seams& seams);

// "", "y" and "yes" (blanks around them and letter case aside) are yes;
// any other text, no line at all and text that is not UTF-8 are no.
bool is_yes(const std::optional<std::string>& line);

enum class Outcome {
  Continue,  // no offer, a no, or a failed update: the start goes on
  Updated,   // the new executable is in place: the program ends here
};

// The whole step: offer, ask, update.
Outcome offer_update(const Seams& seams);

}  // namespace app::startup_update
