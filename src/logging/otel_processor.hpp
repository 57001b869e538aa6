#pragma once
// The batch processor of the OTLP log export: a bounded queue of records
// and one exporter thread that sends them in batches.
//
// enqueue() is what the logging sink calls, with the logging registry's
// lock held: it copies the record into the queue under the processor's own
// mutex and returns; it never logs, blocks on the network or waits for the
// exporter. A full queue drops the new record.
//
// The exporter thread sends at most `max_export_batch_size` records per
// export, once every `schedule_delay`, or as soon as that many wait. An
// export that fails is logged under the exporter's own target, which the
// noise filters keep out of every log output, so the export never feeds on
// its own failures.
//
// finish() is the final flush: it sends what is queued, batch by batch,
// within one overall deadline; what is unsent by then is dropped and the
// request under way is aborted. Destroying the processor without finish()
// drops what it holds, aborts a request under way and joins the thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "logging/log.hpp"

namespace logging::otel {

// Sends one batch. A stop request aborts the request under way.
using ExportBatch = std::function<core::Result<void>(std::span<const Record> records, std::stop_token stop)>;

struct BatchSettings {
  std::size_t max_queue_size = 2048;
  std::size_t max_export_batch_size = 512;
  std::chrono::milliseconds schedule_delay{std::chrono::seconds(1)};
};

class BatchProcessor {
 public:
  BatchProcessor(BatchSettings settings, ExportBatch export_batch);
  ~BatchProcessor();
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;

  // Any thread; never blocks beyond the queue's mutex.
  void enqueue(const Record& record);

  // Sends what is queued within `deadline` and stops the exporter. Fails
  // when an export failed or records were left unsent; later calls do
  // nothing. Main thread.
  [[nodiscard]] core::Result<void> finish(std::chrono::milliseconds deadline);

  // Records waiting in the queue (not those of an export under way).
  std::size_t queued() const;

 private:
  void run(std::stop_token stop);
  void final_flush(const std::stop_token& stop);

  const BatchSettings settings_;
  const ExportBatch export_batch_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // records to send, the final flush or the end
  std::condition_variable finished_;  // the exporter thread is done
  // Guarded by mutex_:
  std::deque<Record> queue_;
  bool finishing_ = false;
  bool abandoning_ = false;
  bool done_ = false;
  std::optional<core::Error> final_error_;

  // Last: started once everything above exists. Its stop request aborts the
  // request under way.
  std::jthread thread_;
};

}  // namespace logging::otel
