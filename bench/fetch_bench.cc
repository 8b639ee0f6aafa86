// A whole fetch over a drafts root of 100 realistic drafts of about 5 MB
// each (getJsonPath + createSrt), next to reading the same bytes and to
// reading plus a bare parse of them; then draftsrt-cli export-all of the same
// root with one job, with more and with the default, alternating, to show how
// it scales, each run's files checked against those of one job.
//   fetch_bench [--drafts N] [--fetch-rounds N] [--export-rounds N] [--export-only] [benchmark flags]
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/platform.h"
#include "reader/run.h"
#include "tools/draftgen.h"

extern char** environ;

namespace {

using namespace draftsrt;

int kDrafts = 100;
std::string gRoot;
std::size_t gBytes = 0;
std::size_t gLargest = 0;

std::vector<std::string> draftPaths() { return draftsrt::Run(gRoot).getJsonPath(); }

void processed(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gBytes));
}

void BM_ReadAll(benchmark::State& state) {
  std::vector<std::string> paths = draftPaths();
  platform::PageBuffer buffer;
  for (auto _ : state)
    for (const std::string& path : paths) benchmark::DoNotOptimize(platform::readFile(path, buffer));
  processed(state);
}

void BM_ReadAndParseAll(benchmark::State& state) {
  std::vector<std::string> paths = draftPaths();
  platform::PageBuffer buffer;
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      std::size_t size = platform::readFile(path, buffer, simdjson::SIMDJSON_PADDING);
      simdjson::dom::element doc;
      if (parser.parse(buffer.data(), size, false).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse");
      benchmark::DoNotOptimize(doc);
    }
  }
  processed(state);
}

void BM_Fetch(benchmark::State& state) {
  draftsrt::Run run(gRoot);
  for (auto _ : state) {
    auto maps = run.createSrt(run.getJsonPath());
    if (!maps || maps->size() != static_cast<std::size_t>(kDrafts)) state.SkipWithError("wrong number of maps");
    benchmark::DoNotOptimize(maps);
  }
  processed(state);
}

using bench::median;

const char* gSelf = nullptr;

// The names and bytes of the files under folder, as one text.
std::string snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string all;
  for (const auto& [name, bytes] : files) all += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
  return all;
}

// Wall time of one draftsrt-cli export-all with jobs workers (0: as many as
// it chooses), its output written to out, emptied first; its peak resident
// memory goes to peak.
double exportAll(const std::string& out, unsigned jobs, long long& peak) {
  std::filesystem::remove_all(out);
  std::string j = std::to_string(jobs);
  std::string measured = out + ".measured";
  const char* argv[] = {gSelf, "--timed", measured.c_str(), DRAFTSRT_CLI, "export-all", "--root", gRoot.c_str(),
                        "-o", out.c_str(), jobs != 0 ? "-j" : nullptr, j.c_str(), nullptr};
  pid_t pid;
  int status = 1;
  if (posix_spawn(&pid, gSelf, nullptr, nullptr, const_cast<char**>(argv), environ) == 0) ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "export-all -j %u failed\n", jobs);
  double seconds = 0;
  long long bytes = 0;
  std::ifstream(measured) >> seconds >> bytes;
  std::remove(measured.c_str());
  peak = std::max(peak, bytes);
  return seconds;
}

BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndParseAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fetch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  gSelf = argv[0];
  if (argc > 3 && std::string(argv[1]) == "--timed") return bench::timedChild(argv + 3, argv[2]);
  int exportRounds = 5, fetchRounds = 5;
  bool exportOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--export-only") continue;
    exportOnly = true;
    std::memmove(argv + i, argv + i + 1, sizeof(char*) * static_cast<std::size_t>(argc - i));
    --argc;
    break;
  }
  for (int i = 1; i + 1 < argc;) {
    std::string flag = argv[i];
    if (flag != "--export-rounds" && flag != "--fetch-rounds" && flag != "--drafts") {
      ++i;
      continue;
    }
    int value = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--export-rounds") exportRounds = value;
    if (flag == "--fetch-rounds") fetchRounds = value;
    if (flag == "--drafts") kDrafts = value;
    std::memmove(argv + i, argv + i + 2, sizeof(char*) * static_cast<std::size_t>(argc - i - 1));
    argc -= 2;
  }
  if (argc == 4 && std::string(argv[1]) == "--measure-peak") {
    long long before = bench::peakResidentBytes();
    draftsrt::Run run(argv[2]);
    auto maps = run.createSrt(run.getJsonPath());
    long long peak = bench::peakResidentBytes() - before;
    long long kept = 0;
    for (const SrtDict& map : *maps)
      for (const auto& [line, text] : map) kept += static_cast<long long>(line.size() + text.size());
    if (std::FILE* f = std::fopen(argv[3], "w")) {
      std::fprintf(f, "%lld %lld\n", peak, kept);
      std::fclose(f);
    }
    return 0;
  }

  auto dir = std::filesystem::temp_directory_path() / ("draftsrt-fetch-bench-" + std::to_string(::getpid()));
  gRoot = (dir / "root").string();
  for (int i = 0; i < kDrafts; ++i) {
    gen::DraftShape shape;
    shape.subtitles = gen::sampleSubtitles(600 + i % 7 * 100, i + 1);
    shape.minimumBytes = (5u << 20) + static_cast<std::size_t>(i % 5) * 100000;
    shape.seed = static_cast<std::uint64_t>(i + 1);
    std::string json = gen::makeDraft(shape);
    gBytes += json.size();
    gLargest = std::max(gLargest, json.size());
    auto folder = std::filesystem::path(gRoot) / ("project-" + std::to_string(i));
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((folder / "draft.json").string().c_str(), "wb");
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
  }
  std::printf("drafts root: %d drafts, %.1f MB in all, largest %.1f MB\n", kDrafts, static_cast<double>(gBytes) / 1e6,
              static_cast<double>(gLargest) / 1e6);

  benchmark::Initialize(&argc, argv);
  bench::RecordingReporter reporter;
  if (!exportOnly) benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& s = reporter.seconds;
  std::printf("\n");
  if (s.count("BM_Fetch/iterations:3") && s.count("BM_ReadAndParseAll/iterations:3"))
    std::printf("fetch / (page-aligned read + kept-parser parse): %.3f (target <= 1.15)\n",
                s["BM_Fetch/iterations:3"] / s["BM_ReadAndParseAll/iterations:3"]);
  if (s.count("BM_Fetch/iterations:3") && s.count("BM_ReadAll/iterations:3"))
    std::printf("fetch / read:                                    %.3f\n", s["BM_Fetch/iterations:3"] / s["BM_ReadAll/iterations:3"]);

  // The same side by side, round after round, so that a slow moment of a
  // shared machine falls on all three alike.
  if (!exportOnly) {
    std::vector<std::string> paths = draftPaths();
    platform::PageBuffer buffer;
    simdjson::dom::parser parser;
    draftsrt::Run run(gRoot);
    std::vector<double> read, readParse, fetch;
    for (int round = 0; round < fetchRounds; ++round) {
      read.push_back(bench::timeOnce([&] {
        for (const std::string& path : paths) benchmark::DoNotOptimize(platform::readFile(path, buffer));
      }));
      readParse.push_back(bench::timeOnce([&] {
        for (const std::string& path : paths) {
          std::size_t size = platform::readFile(path, buffer, simdjson::SIMDJSON_PADDING);
          simdjson::dom::element doc;
          benchmark::DoNotOptimize(parser.parse(buffer.data(), size, false).get(doc));
        }
      }));
      fetch.push_back(bench::timeOnce([&] { benchmark::DoNotOptimize(run.createSrt(run.getJsonPath())); }));
    }
    std::printf("\n%d rounds side by side:\n", fetchRounds);
    bench::printTimes("read all:", read);
    bench::printTimes("page-aligned read + kept-parser parse:", readParse);
    bench::printTimes("fetch:", fetch);
    bench::printRatio("fetch / (read + kept-parser parse):", fetch, readParse, "  (target <= 1.15)");
  }
  // Peak memory of one fetch, and the text bytes of the maps it returns.
  if (!exportOnly) {
  std::vector<long long> measured = bench::measureInChild(argv[0], gRoot);
  long long peak = measured.size() == 2 ? measured[0] : 0, kept = measured.size() == 2 ? measured[1] : 0;
  std::printf("peak memory of one fetch: %.1f MB = %.2f x the largest draft, %.3f x all drafts\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(gLargest),
              static_cast<double>(peak) / static_cast<double>(gBytes));
  std::printf("  of which the returned subtitle maps hold %.1f MB of text; the rest is one draft's parse\n",
              static_cast<double>(kept) / 1e6);
  }

  // export-all, alternating between the job counts round after round.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> jobs = {1};
  for (unsigned j = 2; j < cores; j *= 2) jobs.push_back(j);
  jobs.push_back(cores);
  jobs.push_back(0);
  std::vector<std::vector<double>> times(jobs.size());
  std::vector<long long> peaks(jobs.size());
  std::string out = (dir / "srt").string();
  std::string expected;
  bool identical = true;
  for (int round = 0; round < exportRounds; ++round)
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      times[k].push_back(exportAll(out, jobs[k], peaks[k]));
      std::string files = snapshot(out);
      if (expected.empty()) expected = files;
      identical = identical && files == expected;
    }
  std::printf("\nexport-all of the %d drafts (%d rounds, median and range; speed-up against -j 1 of the same round):\n",
              kDrafts, exportRounds);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    std::vector<double> speedUp;
    for (int round = 0; round < exportRounds; ++round) speedUp.push_back(times[0][round] / times[k][round]);
    std::string label = jobs[k] != 0 ? "-j " + std::to_string(jobs[k]) : "default";
    std::printf("  %-8s %8.0f ms (%.0f-%.0f)   %5.2f x (%.2f-%.2f)   %6.0f MB/s   peak %4.0f MB = %.1f x the largest draft\n",
                label.c_str(), median(times[k]) * 1e3,
                *std::min_element(times[k].begin(), times[k].end()) * 1e3,
                *std::max_element(times[k].begin(), times[k].end()) * 1e3, median(speedUp),
                *std::min_element(speedUp.begin(), speedUp.end()), *std::max_element(speedUp.begin(), speedUp.end()),
                static_cast<double>(gBytes) / 1e6 / median(times[k]), static_cast<double>(peaks[k]) / 1e6,
                static_cast<double>(peaks[k]) / static_cast<double>(gLargest));
  }
  std::printf("files of every run: %s (the default workers should be at least %.1f x faster than -j 1, each doubling "
              "no slower)\n",
              identical ? "identical" : "DIFFERENT", 0.5 * cores);
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return identical ? 0 : 1;
}
