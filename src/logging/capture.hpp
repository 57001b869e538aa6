#pragma once
// A sink that keeps every record in memory, for tests: installed on
// construction (admitting every level of every target), removed on destruction.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "logging/log.hpp"

namespace logging {

class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const;
  // True when a record at `level` has exactly this message.
  bool has(Level level, std::string_view message) const;
  // True when a record at `level` contains `fragment`.
  bool has_containing(Level level, std::string_view fragment) const;
  // Records at `level` or more severe.
  std::vector<Record> at_or_above(Level level) const;
  void clear();

 private:
  class Store;
  std::shared_ptr<Store> store_;
  std::uint64_t id_;
};

}  // namespace logging
