#pragma once
// A platform::ProcessRunner for tests that answers every command with one
// scripted result and counts its calls, so code that runs outside programs is
// tested without starting any. run() may be called from several threads.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/process.hpp"

namespace test_support {

class ScriptedRunner final : public platform::ProcessRunner {
 public:
  explicit ScriptedRunner(core::Result<platform::ProcessOutput> result) : result_(std::move(result)) {}

  // A child that printed `standard_output` and exited with `exit_code`.
  static ScriptedRunner printing(std::string standard_output, int exit_code = 0) {
    platform::ProcessOutput output;
    output.standard_output = std::move(standard_output);
    output.status.exit_code = exit_code;
    return ScriptedRunner(std::move(output));
  }

  core::Result<platform::ProcessOutput> run(const platform::Command& command) override {
    ++calls_;
    std::lock_guard lock(mutex_);
    if (!first_command_) first_command_ = command;
    return result_;
  }

  int calls() const { return calls_.load(); }
  std::optional<platform::Command> first_command() const {
    std::lock_guard lock(mutex_);
    return first_command_;
  }

 private:
  const core::Result<platform::ProcessOutput> result_;
  std::atomic<int> calls_{0};
  mutable std::mutex mutex_;
  std::optional<platform::Command> first_command_;  // guarded by mutex_
};

}  // namespace test_support
