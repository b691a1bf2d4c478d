// One parallel loop over the cases of a run, for every tool that runs many.
#pragma once

#include <cstddef>
#include <functional>

namespace lesion::host {

// Calls body(i) once for each i in [0, count) on min(jobs, count) threads
// (at least one), each taking the next index as it becomes free, and returns
// when all are done. `progress`, when given, is called on the calling thread
// with the number of calls finished, about every `every_ms` milliseconds and
// once at the end. `body` must not throw.
void ParallelFor(std::size_t count, int jobs, const std::function<void(std::size_t)>& body,
                 const std::function<void(std::size_t)>& progress = nullptr, int every_ms = 200);

}  // namespace lesion::host
