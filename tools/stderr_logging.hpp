#pragma once
// The developer tools' log output: while the guard lives, every record its
// filter lets through goes to standard error as "LEVEL target: message".

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "logging/log.hpp"

namespace tools {

class StderrSink final : public logging::Sink {
 public:
  void write(const logging::Record& record) override {
    fmt::print(stderr, "{:>5} {}: {}\n", logging::level_name(record.level), record.target, record.message);
  }
  void flush() override { std::fflush(stderr); }
};

class StderrLogging {
 public:
  explicit StderrLogging(logging::Filter filter)
      : id_(logging::add_sink(std::make_shared<StderrSink>(), std::move(filter))) {}
  ~StderrLogging() {
    logging::flush_all();
    logging::remove_sink(id_);
  }
  StderrLogging(const StderrLogging&) = delete;
  StderrLogging& operator=(const StderrLogging&) = delete;

 private:
  std::uint64_t id_;
};

}  // namespace tools
