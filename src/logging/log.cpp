/*
 * Routes log records to the installed sinks and decides, sink by sink, which records pass. A
 * logging call first asks enabled, which compares one atomic level before it locks and consults
 * the filters; write then locks again and hands the record to the sinks whose own filter accepts
 * it. Filters are parsed from text or built in code. One mutex guards the sink list and stays held
 * while sinks run, so a sink must not log from its own write or flush.
 */
#include "logging/log.hpp"

#include <fmt/chrono.h>
#include <spdlog/details/file_helper.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace logging {
namespace {

struct Installed {
  std::uint64_t id;
  std::shared_ptr<Sink> sink;
  Filter filter;
};

// The process-wide logger: the installed sinks and the least severe level any
// of them admits, so a disabled record is dropped without taking the lock.
struct Registry {
  std::mutex mutex;
  std::vector<Installed> sinks;
  std::uint64_t next_id = 1;
  std::atomic<std::uint8_t> max_level{0};

  // Call with the mutex held, after each change to sinks. Filters reaching Warn (2) and Debug (4)
  // give 4; no sinks give 0, which is below Error (1) and so rejects every level.
  void recompute_max_level() {
    std::uint8_t max = 0;
    for (const Installed& s : sinks) max = std::max(max, s.filter.max_level());
    max_level.store(max, std::memory_order_relaxed);
  }
};

// Never destroyed, like the sinks it holds: the static destructors at exit
// must not pull it from under a record written at the same moment (a panic
// report, a library's own thread). Every program thread is joined before
// `main` returns.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

// Matches whole path segments: "velko_sampler::net" covers itself and "velko_sampler::net::http",
// but not "velko_sampler::network". An empty prefix is the default and matches every target.
bool target_matches(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: passing a negative char to std::tolower is undefined.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// "off" parses as a level-less directive; anything else must name a level.
std::optional<std::optional<Level>> parse_directive_level(std::string_view text) {
  if (lower(trim(text)) == "off") return std::optional<Level>{};
  if (auto level = parse_level(text)) return std::optional<Level>{*level};
  return std::nullopt;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

std::optional<Level> parse_level(std::string_view text) {
  const std::string name = lower(trim(text));
  if (name == "error") return Level::Error;
  if (name == "warn" || name == "warning") return Level::Warn;
  if (name == "info") return Level::Info;
  if (name == "debug") return Level::Debug;
  if (name == "trace") return Level::Trace;
  return std::nullopt;
}

// Takes one comma-separated item per pass and keeps their order, which settles ties in enabled.
// "warn,velko_sampler::fs=debug" becomes an empty target at Warn, then "velko_sampler::fs" at
// Debug. Empty text yields a filter that admits nothing.
Filter Filter::parse(std::string_view filter_text) {
  Filter filter;
  while (!filter_text.empty()) {
    const std::size_t comma = filter_text.find(',');
    const std::string_view item = trim(filter_text.substr(0, comma));
    filter_text = comma == std::string_view::npos ? std::string_view{} : filter_text.substr(comma + 1);
    if (item.empty()) continue;
    // The first '=' splits the item, so in "a=b=c" the level text is "b=c", which names no level,
    // and the item is dropped.
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_directive_level(item)) {
        filter.directives_.push_back({"", *level});
      } else {
        // A bare word that is no level names a target to enable at every level.
        filter.directives_.push_back({std::string(item), Level::Trace});
      }
      continue;
    }
    if (auto level = parse_directive_level(item.substr(eq + 1))) {
      filter.directives_.push_back({std::string(trim(item.substr(0, eq))), *level});
    }
  }
  return filter;
}

Filter Filter::at_level(Level level) {
  Filter filter;
  filter.directives_.push_back({"", level});
  return filter;
}

void Filter::add_directive(std::string target, std::optional<Level> level) {
  directives_.push_back({std::move(target), level});
}

void Filter::silence(std::string target) { silenced_.push_back(std::move(target)); }

bool Filter::enabled(Level level, std::string_view target) const {
  for (const std::string& silenced : silenced_) {
    if (target_matches(silenced, target)) return false;
  }
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!target_matches(d.target, target)) continue;
    // The longest matching target wins; among equals, the later directive.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // No matching directive means refusal. A winning "off" refuses too, even for Error: with
  // "warn,velko_sampler::fs=off", the 17-character target beats the empty default for anything
  // under it.
  if (best == nullptr) return false;
  return best->level && static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(*best->level);
}

// Looks only at directives, not at silenced targets, so it is an upper bound: a record within this
// level can still be refused by enabled.
std::uint8_t Filter::max_level() const {
  std::uint8_t max = 0;
  for (const Directive& d : directives_) {
    if (d.level) max = std::max(max, static_cast<std::uint8_t>(*d.level));
  }
  return max;
}

std::uint64_t add_sink(std::shared_ptr<Sink> sink, Filter filter) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const std::uint64_t id = r.next_id++;
  r.sinks.push_back({id, std::move(sink), std::move(filter)});
  r.recompute_max_level();
  return id;
}

// Writes run under the same lock, so once this returns no write is still inside the sink and none
// will start through the registry. An unknown id changes nothing.
void remove_sink(std::uint64_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [id](const Installed& s) { return s.id == id; });
  r.recompute_max_level();
}

bool enabled(Level level, std::string_view target) {
  Registry& r = registry();
  // Relaxed order is enough because the level publishes no other data; the sink list itself is
  // read under the mutex.
  if (static_cast<std::uint8_t>(level) > r.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(r.mutex);
  return std::ranges::any_of(r.sinks, [&](const Installed& s) { return s.filter.enabled(level, target); });
}

void write(Record record) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const Installed& s : r.sinks) {
    // Filters are asked again because enabled only established that some sink wants the record,
    // not which one.
    if (s.filter.enabled(record.level, record.target)) s.sink->write(record);
  }
}

void flush_all() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const Installed& s : r.sinks) s.sink->flush();
}

namespace {

class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path) { file_.open(path, /*truncate=*/true); }

  void write(const Record& record) override {
    // The level is right-aligned to five columns, so "WARN" gains a leading space and lines up
    // with "ERROR".
    const std::string line =
        fmt::format("{:%Y-%m-%dT%H:%M:%S} {:>5} {}: {}\n", record.time, level_name(record.level),
                    record.target, record.message);
    spdlog::memory_buf_t buffer;
    buffer.append(line.data(), line.data() + line.size());
    file_.write(buffer);
    // Flushing after each record hands the line to the system at once, instead of leaving it in
    // the process's buffer.
    file_.flush();
  }
  void flush() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
};

}  // namespace

// Opening happens in the FileSink constructor, which reports failure by throwing; here that
// becomes a null pointer, which callers must check before add_sink.
std::shared_ptr<Sink> open_file_sink(const std::string& path) {
  try {
    return std::make_shared<FileSink>(path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// records_ has no lock of its own, so write must not overlap with take or replay on another
// thread.
void BufferedRecords::write(const Record& record) { records_.push_back(record); }

std::vector<Record> BufferedRecords::take() { return std::exchange(records_, {}); }

void BufferedRecords::replay() {
  // take empties the buffer before the loop starts, so a record arriving here during the replay
  // lands in a fresh vector and does not disturb the iteration.
  for (Record& record : take()) {
    if (enabled(record.level, record.target)) logging::write(std::move(record));
  }
}

}  // namespace logging
