#pragma once
// The messages that any thread sends to the library's database thread
// (library/service.hpp), one alternative per request. A request that expects
// an answer carries the sending end of a channel that the asker made for it
// and waits on; the database thread sends exactly one answer and drops that
// end, or drops it unanswered when the thread ends first, which wakes the
// asker with nothing.
//
// Values only: a request is built on the asking thread and moved to the
// database thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "core/channel.hpp"
#include "library/schema.hpp"
#include "types/sample_type.hpp"

namespace library {

// One answer travels on it; the asker keeps the receiving end.
template <typename T>
using ReplySender = core::Sender<T>;

struct GetClassification {
  std::filesystem::path path;
  ReplySender<std::optional<schema::ClassificationRecord>> reply;
};

// Stored and forgotten: nobody waits for it.
struct StoreClassification {
  std::filesystem::path path;
  types::SampleType sample_type = types::SampleType::OneShot;
  float confidence = 0.0f;
  float prob_kick = 0.0f;
  float prob_snare = 0.0f;
  float prob_hihat = 0.0f;
  float prob_oneshot = 0.0f;
};

struct HasClassification {
  std::filesystem::path path;
  ReplySender<bool> reply;
};

struct GetLoopAnalysis {
  std::filesystem::path path;
  ReplySender<std::optional<schema::LoopAnalysisRecord>> reply;
};

// Stored and forgotten: nobody waits for it.
struct StoreLoopAnalysis {
  std::filesystem::path path;
  bool is_loop = false;
  float confidence = 0.0f;
  std::optional<double> detected_bpm;
  std::optional<std::uint8_t> detected_bars;
  float bpm_confidence = 0.0f;
};

// Ends the database thread once the requests queued before it are served;
// those queued after it are dropped.
struct Shutdown {};

using LibraryRequest = std::variant<GetClassification, StoreClassification, HasClassification,
                                    GetLoopAnalysis, StoreLoopAnalysis, Shutdown>;

}  // namespace library
