#pragma once
// The loop glue's namespace, app::loops, opened onto the loop engine's
// namespace ::loops. Code anywhere in namespace app writes `loops::LoopManager`
// for the engine's types; once app::loops is declared that name would look in
// app::loops first and fail, so app::loops also sees every ::loops name.
// Every header that opens app::loops includes this one.

namespace loops {}

namespace app::loops {
using namespace ::loops;
}  // namespace app::loops
