#include "cli/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/memory.h"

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
  auto take = [&](DraftOutcome& outcome, const DraftDocument& draft) {
    if (outcome.settle) {
      auto settle = std::move(outcome.settle);
      outcome.settle = nullptr;
      try {
        settle(outcome);
      } catch (...) {
        outcome = failure(draft, std::current_exception());
      }
    }
    report(outcome);
    if (outcome.written) ++written;
  };
  std::size_t workers = std::min<std::size_t>(std::clamp(jobs, 1u, kMaxJobs), paths.size());
  auto alone = [&] {
    std::optional<DraftDecoder> decoder;
    for (const DraftDocument& draft : paths) {
      DraftOutcome outcome = exportWith(decoder, draft, exportOne);
      take(outcome, draft);
    }
    return written;
  };
  if (workers <= 1) return alone();

  // Only the short outcomes wait for their turn; each worker holds one draft
  // at a time, so memory stays at one draft's working set per worker.
  std::vector<std::optional<DraftOutcome>> outcomes(paths.size());
  std::mutex mutex;
  std::condition_variable ready, reported;
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;  // outcomes reported, under mutex
  const std::size_t window = 2 * workers;
  auto work = [&] {
    std::optional<DraftDecoder> decoder;
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      {
        // The draft at done is always one that some worker can start, so
        // this wait ends.
        std::unique_lock lock(mutex);
        reported.wait(lock, [&] { return i < done + window; });
      }
      DraftOutcome outcome = exportWith(decoder, paths[i], exportOne);
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      ready.notify_one();
    }
  };
  // Many workers at once fault in their memory at the same time; huge pages
  // would have each such fault hold up the others' (platform/memory.h).
  struct SmallPages {
    SmallPages() { platform::adviseHugePages(false); }
    ~SmallPages() { platform::adviseHugePages(true); }
  } smallPages;
  std::vector<std::jthread> threads;
  // However this function ends, no worker is left waiting for its turn
  // before the threads are joined.
  struct Release {
    std::mutex& mutex;
    std::size_t& done;
    std::condition_variable& reported;
    ~Release() {
      {
        std::lock_guard lock(mutex);
        done = SIZE_MAX / 2;
      }
      reported.notify_all();
    }
  } release{mutex, done, reported};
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
  if (threads.empty()) return alone();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    DraftOutcome outcome;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return outcomes[i].has_value(); });
      outcome = std::move(*outcomes[i]);
      outcomes[i].reset();
    }
    take(outcome, paths[i]);
    {
      std::lock_guard lock(mutex);
      done = i + 1;
    }
    reported.notify_all();
  }
  return written;
}

}  // namespace draftsrt::cli
