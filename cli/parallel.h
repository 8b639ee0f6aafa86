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
  // Run on the calling thread, in the order of paths, just before the outcome
  // is reported, and free to change it: what must happen in that order whatever
  // the number of workers (export-all gives each file its name here).
  std::function<void(DraftOutcome&)> settle = nullptr;
};

// Runs exportOne for every draft on up to jobs threads (at most kMaxJobs, at
// most one per draft), each with a decoder of its own that it keeps across
// its drafts, and hands each outcome, settled, to report on the calling
// thread in the order of paths, as soon as it and all before it are done.
// Workers start no draft more than twice their number past the first one not
// yet reported, so at most that many outcomes wait (with what they hold until
// settled). With one job everything runs on the calling thread; when fewer
// threads can be started than asked for, those that started do the work.
// Anything exportOne or settle throws, or the making of a decoder, is that
// draft's failure. Returns how many outcomes were written.
std::size_t exportInOrder(const std::vector<DraftDocument>& paths, unsigned jobs,
                          const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne,
                          const std::function<void(const DraftOutcome&)>& report);

}  // namespace draftsrt::cli
