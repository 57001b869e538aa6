#pragma once
// How analytics reads environment variables: through a lookup that tests
// replace, with one rule for every caller: a variable counts as set only when
// it is present and its value is valid UTF-8 (the empty text included).
//
// Thread-safe as long as the lookup is and nobody changes the process
// environment concurrently.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace analytics {

class Environment {
 public:
  // The raw value of a variable, or none when it is absent.
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  explicit Environment(Lookup lookup);

  // The process environment (getenv).
  static Environment process();

  // The variable's value when it is present and valid UTF-8; otherwise none.
  std::optional<std::string> get(std::string_view name) const;
  bool is_set(std::string_view name) const { return get(name).has_value(); }

 private:
  Lookup lookup_;
};

}  // namespace analytics
