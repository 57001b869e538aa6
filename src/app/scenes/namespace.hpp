#pragma once
// The scene glue's namespace, app::scenes, opened onto the scene manager's
// namespace ::scenes, so that `scenes::SceneManager` written anywhere in
// namespace app keeps naming the manager's type once app::scenes is declared.
// Every header that opens app::scenes includes this one.

namespace scenes {}

namespace app::scenes {
using namespace ::scenes;
}  // namespace app::scenes
