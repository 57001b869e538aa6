/*
 * Collects copies of log records in a mutex-guarded store that stays registered with the logger
 * for its owner's lifetime. Queries lock the same mutex as incoming writes and return copies or
 * plain answers, so later records cannot change a result already handed out.
 */
#include "logging/capture.hpp"

#include <algorithm>

namespace logging {

class CaptureSink::Store : public Sink {
 public:
  void write(const Record& record) override {
    std::lock_guard lock(mutex);
    records.push_back(record);
  }
  mutable std::mutex mutex;
  std::vector<Record> records;
};

// store_ is declared before id_, so it is constructed by the time add_sink copies it; reversing
// the fields would break this.
CaptureSink::CaptureSink()
    : store_(std::make_shared<Store>()), id_(add_sink(store_, Filter::at_level(Level::Trace))) {}

CaptureSink::~CaptureSink() { remove_sink(id_); }

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(store_->mutex);
  return store_->records;
}

bool CaptureSink::has(Level level, std::string_view message) const {
  std::lock_guard lock(store_->mutex);
  return std::ranges::any_of(store_->records,
                             [&](const Record& r) { return r.level == level && r.message == message; });
}

bool CaptureSink::has_containing(Level level, std::string_view fragment) const {
  std::lock_guard lock(store_->mutex);
  return std::ranges::any_of(store_->records, [&](const Record& r) {
    return r.level == level && r.message.find(fragment) != std::string::npos;
  });
}

std::vector<Record> CaptureSink::at_or_above(Level level) const {
  std::lock_guard lock(store_->mutex);
  std::vector<Record> out;
  for (const Record& r : store_->records) {
    // Smaller numbers are more severe: asking for Warn (2) keeps Error (1) and Warn, and drops
    // Info (3).
    if (static_cast<int>(r.level) <= static_cast<int>(level)) out.push_back(r);
  }
  return out;
}

void CaptureSink::clear() {
  std::lock_guard lock(store_->mutex);
  store_->records.clear();
}

}  // namespace logging
