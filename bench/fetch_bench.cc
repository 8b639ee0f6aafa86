// A whole fetch over a drafts root of 200 realistic drafts of about 5 MB
// each (getJsonPath + createSrt), next to reading the same bytes and to
// reading plus a bare parse of them.
//   fetch_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/platform.h"
#include "reader/run.h"
#include "tools/draftgen.h"

namespace {

using namespace draftsrt;

constexpr int kDrafts = 200;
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

BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndParseAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fetch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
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
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& s = reporter.seconds;
  std::printf("\n");
  if (s.count("BM_Fetch/iterations:3") && s.count("BM_ReadAndParseAll/iterations:3"))
    std::printf("fetch / (read + bare parse): %.3f (target <= 1.5)\n",
                s["BM_Fetch/iterations:3"] / s["BM_ReadAndParseAll/iterations:3"]);
  if (s.count("BM_Fetch/iterations:3") && s.count("BM_ReadAll/iterations:3"))
    std::printf("fetch / read:                %.3f\n", s["BM_Fetch/iterations:3"] / s["BM_ReadAll/iterations:3"]);
  // Peak memory of one fetch, and the text bytes of the maps it returns.
  std::vector<long long> measured = bench::measureInChild(argv[0], gRoot);
  long long peak = measured.size() == 2 ? measured[0] : 0, kept = measured.size() == 2 ? measured[1] : 0;
  std::printf("peak memory of one fetch: %.1f MB = %.2f x the largest draft, %.3f x all drafts\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(gLargest),
              static_cast<double>(peak) / static_cast<double>(gBytes));
  std::printf("  of which the returned subtitle maps hold %.1f MB of text; the rest is one draft's parse\n",
              static_cast<double>(kept) / 1e6);
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
