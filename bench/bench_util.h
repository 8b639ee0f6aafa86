// Shared by the benchmarks: collecting each benchmark's time per iteration so
// that ratios against a baseline of the same run can be printed, and reading
// the process's peak resident memory.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace draftsrt::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the median of the repetitions, which is
  // reported after them, stands for the benchmark; else its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration)
        seconds[run.benchmark_name()] = perIteration;
      else if (run.aggregate_name == "median")
        seconds[run.run_name.str()] = perIteration;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// The child of a timed run: "self --timed OUT COMMAND...". A process's peak as
// the system reports it counts the peak of the process it was started from,
// so COMMAND is started from this small process rather than from the
// benchmark; OUT gets COMMAND's wall time in seconds and its peak in bytes.
inline int timedChild(char** command, const char* out) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execv(command[0], command);
    ::_exit(127);
  }
  int status = 1;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (std::FILE* f = std::fopen(out, "w")) {
    std::fprintf(f, "%.9f %lld\n", seconds, static_cast<long long>(usage.ru_maxrss) * 1024);
    std::fclose(f);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs command (its output thrown away) from a fresh "self --timed" process;
// returns its wall time in seconds and puts its peak resident bytes in peak.
inline double timedRun(const char* self, const std::vector<std::string>& command, double& peak) {
  std::string measured = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/draftsrt-timed-" +
                         std::to_string(::getpid());
  std::vector<std::string> argv = {self, "--timed", measured};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(self, args.data());
    ::_exit(127);
  }
  int status = 1;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", command.front().c_str());
    std::exit(1);
  }
  double seconds = 0;
  long long bytes = 0;
  std::ifstream(measured) >> seconds >> bytes;
  std::remove(measured.c_str());
  peak = static_cast<double>(bytes);
  return seconds;
}

// VmHWM of this process in bytes, or 0 where it cannot be read.
inline long long peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Runs this program again as "self --measure-peak ARG OUT" in a fresh
// process, so that what this one holds does not count, and returns the
// numbers the child wrote to OUT.
inline std::vector<long long> measureInChild(const char* self, const std::string& arg) {
  std::string out = arg + ".measured";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self, self, "--measure-peak", arg.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<long long> numbers;
  std::ifstream in(out);
  for (long long n; in >> n;) numbers.push_back(n);
  std::remove(out.c_str());
  return numbers;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds that f takes, once.
template <class F>
double timeOnce(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void printTimes(const char* label, const std::vector<double>& v) {
  if (v.empty()) return;
  std::printf("%-46s median %8.1f ms  (%.1f-%.1f)\n", label, median(v) * 1e3,
              *std::min_element(v.begin(), v.end()) * 1e3, *std::max_element(v.begin(), v.end()) * 1e3);
}

// The ratio a[i] / b[i] of each round, measured side by side: its median and range.
inline void printRatio(const char* label, const std::vector<double>& a, const std::vector<double>& b,
                       const char* target) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  if (r.empty()) return;
  std::printf("%-46s median %6.2f  (%.2f-%.2f)%s\n", label, median(r), *std::min_element(r.begin(), r.end()),
              *std::max_element(r.begin(), r.end()), target);
}

}  // namespace draftsrt::bench
