// Work over a list on several threads, with results taken in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "reader/run.h"

namespace draftsrt::cli {

// The number of workers export-all uses unless told otherwise: one per
// processor.
unsigned defaultJobs() noexcept;

// What exporting one draft printed, kept until the drafts before it are done.
struct DraftOutcome {
  std::string out;  // for standard output
  std::string err;  // for standard error
  bool written = false;
};

// Runs exportOne for every draft on up to jobs threads, each with a decoder of
// its own that it keeps across its drafts, and hands each outcome to report
// on the calling thread in the order of paths, as soon as it and all before
// it are done. With one job everything runs on the calling thread. Returns
// how many outcomes were written.
std::size_t exportInOrder(const std::vector<DraftDocument>& paths, unsigned jobs,
                          const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne,
                          const std::function<void(const DraftOutcome&)>& report);

}  // namespace draftsrt::cli
