#pragma once
// The threads of the update module: each update check and self-update runs
// on a job of this one list, which the program's shutdown stops and joins
// (stop_jobs), so that no job outlives the run.

#include "core/job_list.hpp"

namespace update {

core::JobList& jobs();
// Asks every running check or self-update to stop and joins them.
void stop_jobs();

}  // namespace update
