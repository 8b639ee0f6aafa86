#include "cli/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace draftsrt::cli {

unsigned defaultJobs() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t exportInOrder(const std::vector<DraftDocument>& paths, unsigned jobs,
                          const std::function<DraftOutcome(DraftDecoder&, const DraftDocument&)>& exportOne,
                          const std::function<void(const DraftOutcome&)>& report) {
  std::size_t written = 0;
  auto take = [&](const DraftOutcome& outcome) {
    report(outcome);
    if (outcome.written) ++written;
  };
  std::size_t workers = std::min<std::size_t>(std::max(jobs, 1u), paths.size());
  if (workers <= 1) {
    DraftDecoder decoder;
    for (const DraftDocument& draft : paths) take(exportOne(decoder, draft));
    return written;
  }

  // Only the short outcomes wait for their turn; each worker holds one draft
  // at a time, so memory stays at one draft's working set per worker.
  std::vector<std::optional<DraftOutcome>> outcomes(paths.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    DraftDecoder decoder;
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      DraftOutcome outcome = exportOne(decoder, paths[i]);
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      ready.notify_one();
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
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
