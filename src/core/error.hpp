#pragma once
// The program's error value: a message with a chain of context messages and an
// optional operating-system cause. Fallible operations return core::Result<T>;
// each layer adds its context on the way up with `context()`.
//
// Display forms:
//   message()      the outermost message only ("Failed to rename a -> b")
//   full_message() every message joined with ": " (outer first), OS cause last
//   report()       the outermost message, then "Caused by:" and one cause a line,
//                  as the program's entry point prints it after "Error: "
//
// Error is a plain value: copyable, movable, safe to send between threads.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace core {

class Error {
 public:
  explicit Error(std::string message);

  // An error caused by the operating system: `message` is the outer context and
  // the OS error text (e.g. "No such file or directory (os error 2)") its cause.
  static Error from_os(std::string message, std::error_code code);
  static Error from_errno(std::string message, int errno_value);
  // The OS error alone, with its text as the message.
  static Error os(std::error_code code);

  // Wraps this error in an outer context message.
  [[nodiscard]] Error context(std::string outer) const&;
  [[nodiscard]] Error context(std::string outer) &&;

  const std::string& message() const { return chain_.front(); }
  // Outermost first; the OS cause's text, when present, is the last element.
  std::span<const std::string> chain() const { return chain_; }
  std::span<const std::string> causes() const { return std::span(chain_).subspan(1); }
  const std::optional<std::error_code>& os_error() const { return os_error_; }
  // True when an OS error with this errno value lies anywhere in the chain.
  bool has_os_errno(int errno_value) const;

  std::string full_message() const;
  std::string report() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error() = default;
  std::vector<std::string> chain_;
  std::optional<std::error_code> os_error_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function returning Result<T>.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The text the OS gives for an error code, as the program shows it:
// "Permission denied (os error 13)".
std::string os_error_text(std::error_code code);

}  // namespace core
