#pragma once
// What the library database returns for a file: its stored classification
// and its stored loop analysis, read from the rows of `classifications` and
// `loop_analysis` (with the tempo confidence of `bpm_analysis`). Plain
// values, produced on the library's database thread and handed to whichever
// thread asked (the decode workers, the batch analysis).

#include <cstdint>
#include <optional>
#include <string>

#include "types/sample_type.hpp"

namespace library::schema {

struct ClassificationRecord {
  std::string content_hash;
  types::SampleType sample_type = types::SampleType::OneShot;
  float confidence = 0.0f;
  float prob_kick = 0.0f;
  float prob_snare = 0.0f;
  float prob_hihat = 0.0f;
  float prob_oneshot = 0.0f;
  std::string model_version;
  std::string analyzed_at;

  friend bool operator==(const ClassificationRecord&, const ClassificationRecord&) = default;
};

struct LoopAnalysisRecord {
  std::string content_hash;
  bool is_loop = false;
  float confidence = 0.0f;
  std::optional<double> detected_bpm;         // beats per minute; above 0 when present
  std::optional<std::uint8_t> detected_bars;  // not 0 when present
  std::string model_version;
  std::string analyzed_at;
  float bpm_confidence = 0.0f;  // 0.0 when no tempo is stored

  friend bool operator==(const LoopAnalysisRecord&, const LoopAnalysisRecord&) = default;
};

}  // namespace library::schema
