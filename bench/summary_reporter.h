#pragma once
// Google Benchmark's console output plus a few plain lines at the end, for
// figures that read badly as counters (shares of a core, milliseconds).

#include <benchmark/benchmark.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

// Collects every run; `summarize` turns the runs into lines printed after the table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using Summarize = std::function<std::vector<std::string>(const std::vector<Run>&)>;
  // Plain tabular output: the escape codes of the coloured form end up in logs.
  explicit SummaryReporter(Summarize summarize) : ConsoleReporter(OO_Tabular), summarize_(std::move(summarize)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    runs_.insert(runs_.end(), runs.begin(), runs.end());
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto lines = summarize_(runs_);
    if (lines.empty()) return;
    GetOutputStream() << "\nSummary\n";
    for (const auto& line : lines) GetOutputStream() << "  " << line << "\n";
  }

 private:
  Summarize summarize_;
  std::vector<Run> runs_;
};

// Runs the registered benchmarks with the summary at the end.
inline int run_with_summary(int argc, char** argv, SummaryReporter::Summarize summarize) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter(std::move(summarize));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
