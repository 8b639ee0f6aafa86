// A whole draftsrt-cli process exporting a generated draft (10 MB unless
// --megabytes says otherwise), next to a plain Python 3 program doing the
// same (bench/peer.py, run with /usr/bin/python3), to cat of the same file
// and to an in-process DOM parse of the same bytes with a parser kept across
// runs. Their outputs are compared byte for byte first; then they are timed
// in alternation, round after round, and the median of each round's ratio is
// printed with its range, with the peak memory of each export. It also
// measures what the end of a process costs once the work is done.
//   process_bench [--rounds N] [--megabytes N] [--other-cli PATH] [benchmark flags]
// --other-cli times another build of draftsrt-cli in the same rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/platform.h"
#include "reader/run.h"
#include "reader/srt.h"
#include "tools/draftgen.h"

extern char** environ;

namespace {

using namespace draftsrt;
using Clock = std::chrono::steady_clock;

std::string gPath;
int gRounds = 15;
int gMegabytes = 10;
std::vector<double> gCli, gPeer, gCat, gParse, gReadParse, gOther;
std::vector<double> gCliPeak, gOtherPeak;
std::string gOtherCli;
const char* gSelf = nullptr;

// Runs argv with standard output to out; returns the wall time in seconds.
double runProcess(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return seconds;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::vector<std::string> kCli = {DRAFTSRT_CLI, "export", ""};
const std::vector<std::string> kPeer = {"/usr/bin/python3", DRAFTSRT_PEER, ""};

std::vector<std::string> withDraft(std::vector<std::string> argv) {
  argv.back() = gPath;
  return argv;
}

// One round: each of the four once, in turn.
void BM_AlternatingRounds(benchmark::State& state) {
  simdjson::padded_string json = simdjson::padded_string::load(gPath).value();
  simdjson::dom::parser parser;
  platform::PageBuffer buffer;
  simdjson::dom::element doc;
  if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
  for (auto _ : state) {
    double peak = 0;
    gCli.push_back(bench::timedRun(gSelf, withDraft(kCli), peak));
    gCliPeak.push_back(peak);
    gPeer.push_back(runProcess(withDraft(kPeer), "/dev/null"));
    gCat.push_back(runProcess({"/bin/cat", gPath}, "/dev/null"));
    if (!gOtherCli.empty()) {
      gOther.push_back(bench::timedRun(gSelf, {gOtherCli, "export", gPath}, peak));
      gOtherPeak.push_back(peak);
    }
    auto start = Clock::now();
    if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
    gParse.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    std::size_t size = platform::readFile(gPath, buffer, simdjson::SIMDJSON_PADDING);
    if (parser.parse(buffer.data(), size, false).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
    gReadParse.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

using bench::median;
using bench::printRatio;
using bench::printTimes;

long long monotonicNanoseconds() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The child of the teardown measure: decodes the draft and writes its SRT
// bytes as export does, then notes the time at which the work was done and
// ends the way the mode names: "exit" returns from main as the program does,
// "release" first hands every large block back to the system one by one.
int teardownChild(const std::string& mode, const std::string& draft, const std::string& out) {
  std::string bytes = srtBytes(Run::decodeJson(draft), platform::kLineEnd);
  benchmark::DoNotOptimize(bytes);
  long long done = monotonicNanoseconds();
  if (std::FILE* f = std::fopen(out.c_str(), "w")) {
    std::fprintf(f, "%lld\n", done);
    std::fclose(f);
  }
  if (mode == "release") platform::releaseCachedBlocks();
  return 0;
}

// The time from the end of the work to the end of the process, as its parent
// sees it.
double teardown(const char* self, const char* mode) {
  std::string out = gPath + ".done";
  pid_t pid;
  std::vector<std::string> argv = {self, "--teardown", mode, gPath, out};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid, self, nullptr, nullptr, args.data(), environ) != 0) return 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  long long end = monotonicNanoseconds();
  long long done = 0;
  std::ifstream(out) >> done;
  std::remove(out.c_str());
  return static_cast<double>(end - done) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--teardown") return teardownChild(argv[2], argv[3], argv[4]);
  if (argc > 3 && std::string(argv[1]) == "--timed") return bench::timedChild(argv + 3, argv[2]);
  gSelf = argv[0];
  for (int i = 1; i + 1 < argc;) {
    std::string flag = argv[i];
    if (flag != "--rounds" && flag != "--other-cli" && flag != "--megabytes") {
      ++i;
      continue;
    }
    if (flag == "--rounds") gRounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--other-cli") gOtherCli = argv[i + 1];
    if (flag == "--megabytes") gMegabytes = std::max(1, std::atoi(argv[i + 1]));
    std::memmove(argv + i, argv + i + 2, sizeof(char*) * static_cast<std::size_t>(argc - i - 1));
    argc -= 2;
  }

  auto dir = std::filesystem::temp_directory_path() / ("draftsrt-process-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  gPath = (dir / "draft.json").string();
  std::size_t size;
  // As many subtitles for each megabyte as the editor's drafts hold.
  std::size_t subtitles = static_cast<std::size_t>(gMegabytes) * 250;
  {
    gen::DraftShape shape;
    shape.subtitles = gen::sampleSubtitles(subtitles, 7);
    shape.minimumBytes = static_cast<std::size_t>(gMegabytes) * 1000000;
    std::string json = gen::makeDraft(shape);
    size = json.size();
    std::ofstream(gPath, std::ios::binary) << json;
  }
  std::printf("draft: %.1f MB, %zu subtitles\n", static_cast<double>(size) / 1e6, subtitles);

  // The same bytes from both, or no comparison at all.
  std::string cliOut = (dir / "cli.srt").string(), peerOut = (dir / "peer.srt").string();
  runProcess(withDraft(kCli), cliOut);
  runProcess(withDraft(kPeer), peerOut);
  std::string a = slurp(cliOut), b = slurp(peerOut);
  if (a != b || a.empty()) {
    std::fprintf(stderr, "draftsrt-cli and the Python peer wrote different bytes (%zu and %zu)\n", a.size(), b.size());
    return 1;
  }
  std::printf("outputs: identical, %zu bytes\n", a.size());

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_AlternatingRounds", BM_AlternatingRounds)
      ->Iterations(gRounds)
      ->Unit(benchmark::kMillisecond);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%d rounds, each: draftsrt-cli export, the Python peer, cat, a kept-parser parse, read + kept-parser "
              "parse\n",
              gRounds);
  printTimes("draftsrt-cli export (whole process):", gCli);
  printTimes("Python peer (whole process):", gPeer);
  printTimes("cat of the draft (whole process):", gCat);
  printTimes("DOM parse, parser kept (in process):", gParse);
  printTimes("read + DOM parse, parser kept (in process):", gReadParse);
  printRatio("Python peer / draftsrt-cli:", gPeer, gCli, "  (target >= 20)");
  printRatio("draftsrt-cli / cat:", gCli, gCat, "  (target <= 5)");
  // Peak memory against the file: at most 1.5 times it and 8 MB more.
  std::vector<double> allowance(gCliPeak.size(), 1.5 * static_cast<double>(size) + 8e6);
  std::printf("peak memory of draftsrt-cli export: median %.1f MB (%.1f-%.1f), %.2f x the file; allowed %.1f MB\n",
              median(gCliPeak) / 1e6, *std::min_element(gCliPeak.begin(), gCliPeak.end()) / 1e6,
              *std::max_element(gCliPeak.begin(), gCliPeak.end()) / 1e6, median(gCliPeak) / static_cast<double>(size),
              allowance.front() / 1e6);
  printRatio("draftsrt-cli / kept-parser parse:", gCli, gParse, "  (target <= 2.5)");
  printRatio("draftsrt-cli / (read + kept-parser parse):", gCli, gReadParse, "");
  if (!gOther.empty()) {
    printTimes("the other draftsrt-cli (whole process):", gOther);
    printRatio("the other draftsrt-cli / draftsrt-cli:", gOther, gCli, "");
    printRatio("Python peer / the other draftsrt-cli:", gPeer, gOther, "");
    std::printf("peak memory of the other draftsrt-cli export: median %.1f MB, %.2f x the file\n",
                median(gOtherPeak) / 1e6, median(gOtherPeak) / static_cast<double>(size));
  }

  std::vector<double> exitEnd, releaseEnd;
  for (int i = 0; i < gRounds; ++i) {
    exitEnd.push_back(teardown(argv[0], "exit"));
    releaseEnd.push_back(teardown(argv[0], "release"));
  }
  printTimes("end of process after the work, as export ends:", exitEnd);
  printTimes("  the same, handing every block back first:", releaseEnd);
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
