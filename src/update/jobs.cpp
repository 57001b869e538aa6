/*
 * Builds the one job list on first use; stop_jobs() goes through the same accessor.
 */
#include "update/jobs.hpp"

namespace update {

core::JobList& jobs() {
  static core::JobList list;
  return list;
}

void stop_jobs() { jobs().stop_all(); }

}  // namespace update
