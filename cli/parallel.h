// Work over a list on several threads, with results taken in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/run.h"

namespace draftsrt::cli {

// The most workers export-all starts, whatever it is asked for.
inline constexpr unsigned kMaxJobs = 256;

// The number of workers export-all uses unless told otherwise: one per
// processor, at most kMaxJobs.
unsigned defaultJobs() noexcept;

// What exporting one draft printed, kept until the drafts before it are done.
struct DraftOutcome {
  std::string out;  // for standard output
  std::string err;  // for standard error
  // For standard error when err could not be made (no memory for it).
  std::string_view errFallback;
  bool written = false;
};

// Runs exportOne for every draft on up to jobs threads (at most kMaxJobs, at
// most one per draft), each with a decoder of its own that it keeps across
// its drafts, and hands each outcome to report on the calling thread in the
// order of paths, as soon as it and all before it are done. With one job
// everything runs on the calling thread; when fewer threads can be started
// than asked for, those that started do the work. Anything exportOne throws,
// or the making of a decoder, is that draft's failure. Returns how many
// outcomes were written.
std::size_t exportInOrder(const std::vector<DraftDocument>& paths, unsigned jobs,
                          const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne,
                          const std::function<void(const DraftOutcome&)>& report);

}  // namespace draftsrt::cli
