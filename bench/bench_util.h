// Shared by the benchmarks: collecting each benchmark's time per iteration so
// that ratios against a baseline of the same run can be printed, and reading
// the process's peak resident memory.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace draftsrt::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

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

}  // namespace draftsrt::bench
