/*
 * Builds an error as a list of messages kept outermost first: wrapping inserts at the front, so
 * the OS text stays last. Both errno and error-code factories funnel into os(), which stores the
 * code beside its text.
 */
#include "core/error.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace core {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::os(std::error_code code) {
  // The default constructor leaves the chain empty, while message() and report() read its first
  // element, so the text must go in before the error is returned.
  Error error;
  error.chain_.push_back(os_error_text(code));
  error.os_error_ = code;
  return error;
}

Error Error::from_os(std::string message, std::error_code code) {
  return os(code).context(std::move(message));
}

Error Error::from_errno(std::string message, int errno_value) {
  return from_os(std::move(message), std::error_code(errno_value, std::generic_category()));
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  // The move picks the rvalue overload, which edits the copy and leaves this error unchanged.
  return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

bool Error::has_os_errno(int errno_value) const {
  // Comparing through the default condition lets a system-category code match the generic errno
  // value.
  return os_error_ && os_error_->default_error_condition() ==
                          std::error_condition(errno_value, std::generic_category());
}

std::string Error::full_message() const { return fmt::format("{}", fmt::join(chain_, ": ")); }

std::string Error::report() const {
  std::string text = chain_.front();
  if (chain_.size() > 1) {
    text += "\n\nCaused by:";
    for (const std::string& cause : causes()) {
      text += "\n    ";
      text += cause;
    }
  }
  return text;
}

std::string os_error_text(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return fmt::format("{} (os error {})", code.message(), code.value());
  }
  return code.message();
}

}  // namespace core
