#include "logging/otel_processor.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/termination_signals.hpp"
#include "core/thread.hpp"

namespace logging::otel {
namespace {

// The exporter's own target: one of the noise targets, so its records reach
// no log output (see otel.hpp).
constexpr Logger kLog{"velko_sampler::telemetry::otlp"};

using Clock = std::chrono::steady_clock;

// The export is set up before the program blocks the termination signals
// for a watcher thread to take them; a thread started earlier would keep
// them unblocked and a SIGTERM could end the process there, with the
// terminal still taken. So the exporter starts with them blocked: it has
// no use for any signal.
std::jthread start_exporter(core::ThreadBody body) {
  const core::ScopedSignalBlock blocked(core::termination_signals());
  return core::spawn_thread({"otel-export", "log export"}, std::move(body));
}

}  // namespace

BatchProcessor::BatchProcessor(BatchSettings settings, ExportBatch export_batch)
    : settings_(settings),
      export_batch_(std::move(export_batch)),
      thread_(start_exporter([this](std::stop_token stop) { run(std::move(stop)); })) {}

BatchProcessor::~BatchProcessor() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    abandoning_ = true;
  }
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void BatchProcessor::enqueue(const Record& record) {
  bool batch_ready = false;
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || done_ || queue_.size() >= settings_.max_queue_size) return;
    queue_.push_back(record);
    batch_ready = queue_.size() == settings_.max_export_batch_size;
  }
  if (batch_ready) wake_.notify_one();
}

std::size_t BatchProcessor::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void BatchProcessor::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  Clock::time_point next_export = Clock::now() + settings_.schedule_delay;
  while (true) {
    wake_.wait_until(lock, next_export, [&] {
      return finishing_ || abandoning_ || queue_.size() >= settings_.max_export_batch_size;
    });
    if (abandoning_) break;
    if (finishing_) {
      lock.unlock();
      final_flush(stop);
      lock.lock();
      break;
    }
    if (Clock::now() >= next_export) next_export = Clock::now() + settings_.schedule_delay;
    if (queue_.empty()) continue;

    const std::size_t count = std::min(queue_.size(), settings_.max_export_batch_size);
    std::vector<Record> batch(std::make_move_iterator(queue_.begin()),
                              std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    lock.unlock();
    core::Result<void> sent = export_batch_(batch, stop);
    if (!sent && !stop.stop_requested()) {
      kLog.warn("OTLP export of {} records failed: {}", batch.size(), sent.error().full_message());
    }
    lock.lock();
  }
  done_ = true;
  finished_.notify_all();
}

void BatchProcessor::final_flush(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::vector<Record> batch;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      const std::size_t count = std::min(queue_.size(), settings_.max_export_batch_size);
      batch.assign(std::make_move_iterator(queue_.begin()),
                   std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    core::Result<void> sent = export_batch_(batch, stop);
    if (!sent && !stop.stop_requested()) {
      std::lock_guard lock(mutex_);
      if (!final_error_) final_error_ = std::move(sent).error();
    }
  }
}

core::Result<void> BatchProcessor::finish(std::chrono::milliseconds deadline) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || done_) return {};
    finishing_ = true;
  }
  wake_.notify_all();
  bool in_time = false;
  {
    std::unique_lock lock(mutex_);
    in_time = finished_.wait_for(lock, deadline, [&] { return done_; });
  }
  // What is unsent by then is dropped; the request under way ends at once.
  if (!in_time) thread_.request_stop();
  thread_.join();

  std::lock_guard lock(mutex_);
  const std::size_t unsent = queue_.size();
  queue_.clear();
  if (!in_time) {
    return core::fail(fmt::format("the final export did not finish within {} ms; {} records were dropped",
                                  deadline.count(), unsent));
  }
  if (final_error_) return core::fail(final_error_->context("the final export failed"));
  return {};
}

}  // namespace logging::otel
