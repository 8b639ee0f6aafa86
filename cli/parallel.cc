#include "cli/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace draftsrt::cli {

unsigned defaultJobs() noexcept { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs); }

namespace {

// The outcome of a draft whose export threw what exportOne did not catch.
DraftOutcome failure(const DraftDocument& draft, std::exception_ptr error) noexcept {
  DraftOutcome outcome;
  outcome.errFallback = "draftsrt-cli: a draft could not be exported: not enough memory\n";
  const std::string& path = draft.path;
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      outcome.err = "draftsrt-cli: " + path + ": not enough memory\n";
    } catch (const std::exception& e) {
      outcome.err = "draftsrt-cli: " + path + ": " + e.what() + "\n";
    } catch (...) {
      outcome.err = "draftsrt-cli: " + path + ": failed for an unknown reason\n";
    }
  } catch (...) {
    outcome.err.clear();
  }
  return outcome;
}

// One draft's outcome, the decoder made first where there is none yet.
DraftOutcome exportWith(std::optional<DraftDecoder>& decoder, const DraftDocument& draft,
                        const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne) noexcept {
  try {
    if (!decoder) decoder.emplace();
    return exportOne(*decoder, draft);
  } catch (...) {
    return failure(draft, std::current_exception());
  }
}

}  // namespace

std::size_t exportInOrder(const std::vector<DraftDocument>& paths, unsigned jobs,
                          const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne,
                          const std::function<void(const DraftOutcome&)>& report) {
  std::size_t written = 0;
  auto take = [&](const DraftOutcome& outcome) {
    report(outcome);
    if (outcome.written) ++written;
  };
  std::size_t workers = std::min<std::size_t>(std::clamp(jobs, 1u, kMaxJobs), paths.size());
  if (workers <= 1) {
    std::optional<DraftDecoder> decoder;
    for (const DraftDocument& draft : paths) take(exportWith(decoder, draft, exportOne));
    return written;
  }

  // Only the short outcomes wait for their turn; each worker holds one draft
  // at a time, so memory stays at one draft's working set per worker.
  std::vector<std::optional<DraftOutcome>> outcomes(paths.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::optional<DraftDecoder> decoder;
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      DraftOutcome outcome = exportWith(decoder, paths[i], exportOne);
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      ready.notify_one();
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The system has no more threads to give (a process limit, or no
      // memory for a stack): those that started share the drafts.
      break;
    }
  }
  if (threads.empty()) work();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    DraftOutcome outcome;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return outcomes[i].has_value(); });
      outcome = std::move(*outcomes[i]);
      outcomes[i].reset();
    }
    take(outcome);
  }
  return written;
}

}  // namespace draftsrt::cli
