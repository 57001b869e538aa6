#pragma once
// The program's logging facade. Records carry a level, the module target
// ("velko_sampler::fs", ...), the message and the source location; they go to
// every installed sink whose filter accepts them. With no sink installed a
// record costs one relaxed atomic load.
//
// Use a Logger per module:
//   constexpr logging::Logger kLog{"velko_sampler::fs"};
//   kLog.warn("Failed to create backup {}: {}", core::quoted(path), err);
//
// Thread-safe: any thread but the audio callback may log.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace logging {

// Ordered from most to least severe; a filter level admits itself and all
// more severe levels.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...
std::optional<Level> parse_level(std::string_view text);  // case-insensitive

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::source_location location;
  std::chrono::system_clock::time_point time;
};

// A filter in the log-filter variable's syntax: comma-separated directives,
// each a bare level (the default) or "target=level". The longest matching
// target prefix (whole path segments) decides; "off" silences a target.
class Filter {
 public:
  // An unparseable directive is skipped, as the variable's users expect.
  static Filter parse(std::string_view filter_text);
  static Filter at_level(Level level);  // everything at `level` and above

  bool enabled(Level level, std::string_view target) const;
  // The least severe level any directive admits (0 when it admits nothing).
  std::uint8_t max_level() const;
  // Adds "target=off"-style directives (noise filters) on top of this filter.
  void add_directive(std::string target, std::optional<Level> level);
  // Silences `target` and everything below it whatever the directives say:
  // silenced targets are checked before the longest-match rule, under which
  // a more specific directive such as "velko_sampler::net::http::x=debug"
  // would otherwise win.
  void silence(std::string target);

 private:
  struct Directive {
    std::string target;            // empty: the default
    std::optional<Level> level;    // none: off
  };
  std::vector<Directive> directives_;
  std::vector<std::string> silenced_;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
  virtual void flush() {}
};

// Registers a sink with its filter; the returned id removes it again.
std::uint64_t add_sink(std::shared_ptr<Sink> sink, Filter filter);
void remove_sink(std::uint64_t id);

bool enabled(Level level, std::string_view target);
void write(Record record);
void flush_all();

// A sink that appends each record as one plain line (time, level, target,
// message) to a file that is truncated when opened. Fails when the file cannot
// be opened.
std::shared_ptr<Sink> open_file_sink(const std::string& path);

// Holds records in memory until `replay()` hands them to the installed sinks:
// for the work that runs before logging is set up (the legacy migration).
class BufferedRecords : public Sink {
 public:
  void write(const Record& record) override;
  // Writes the held records through the installed sinks and empties the buffer.
  void replay();
  std::vector<Record> take();

 private:
  std::vector<Record> records_;
};

// The format string and the call site, captured together so that a Logger's
// calls record where they were made.
template <typename... Args>
struct FormatAt {
  fmt::format_string<Args...> format;
  std::source_location location;

  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval FormatAt(const S& text, std::source_location where = std::source_location::current())
      : format(text), location(where) {}
};

class Logger {
 public:
  constexpr explicit Logger(std::string_view target) : target_(target) {}
  constexpr std::string_view target() const { return target_; }

  template <typename... Args>
  void error(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    log(Level::Error, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    log(Level::Warn, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    log(Level::Info, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    log(Level::Debug, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void trace(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) const {
    log(Level::Trace, f, std::forward<Args>(args)...);
  }

 private:
  template <typename... Args>
  void log(Level level, const FormatAt<std::type_identity_t<Args>...>& f, Args&&... args) const {
    if (!enabled(level, target_)) return;
    write(Record{level, std::string(target_), fmt::format(f.format, std::forward<Args>(args)...),
                 f.location, std::chrono::system_clock::now()});
  }
  std::string_view target_;
};

}  // namespace logging
