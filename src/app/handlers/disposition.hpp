#pragma once
// The outcome of a key layer (the global layer and each route's handler):
// the layer used the key, so no later layer sees it; the layer did not use
// it; or the layer failed, which ends the main loop with the error. A
// handler returns KeyDisposition::consumed(), KeyDisposition::not_consumed(),
// or an error straight from core::fail(...). A plain value; main thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "core/error.hpp"

namespace app::handlers {

class KeyDisposition {
 public:
  enum class Kind : std::uint8_t { Consumed, NotConsumed, Failed };

  static KeyDisposition consumed() { return KeyDisposition(Kind::Consumed); }
  static KeyDisposition not_consumed() { return KeyDisposition(Kind::NotConsumed); }
  static KeyDisposition failed(core::Error error) { return KeyDisposition(std::move(error)); }
  // So that a handler can `return core::fail("...")`.
  KeyDisposition(std::unexpected<core::Error> error) : KeyDisposition(std::move(error).error()) {}  // NOLINT

  Kind kind() const { return kind_; }
  bool is_consumed() const { return kind_ == Kind::Consumed; }
  bool is_failed() const { return kind_ == Kind::Failed; }
  // REQUIRES: is_failed()
  const core::Error& error() const& { return *error_; }
  core::Error error() && { return std::move(*error_); }

 private:
  explicit KeyDisposition(Kind kind) : kind_(kind) {}
  explicit KeyDisposition(core::Error error) : kind_(Kind::Failed), error_(std::move(error)) {}

  Kind kind_;
  std::optional<core::Error> error_;
};

}  // namespace app::handlers
