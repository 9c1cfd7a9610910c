// Reading, parsing and checking a generated file, without the picture. The
// file comes from CYCLECHECK_BENCH_DATA (see bench/README.md); the peak
// resident memory of the process is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "cycle_check.h"
#include "data_file.h"
#include "graph.h"

namespace {

void BM_ReadParseCheck(benchmark::State& state) {
  const char* file_name = std::getenv("CYCLECHECK_BENCH_DATA");
  if (file_name == nullptr) {
    state.SkipWithError("set CYCLECHECK_BENCH_DATA to a generated Data.txt");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    DataFile file = read_data_file(file_name);
    bytes = file.text().size();
    auto graph = read_graph(file.text());
    file.release_text();
    if (!graph) {
      state.SkipWithError(describe(graph.error()).c_str());
      return;
    }
    const auto check = check_cycle(graph.value().nodes, graph.value().path);
    if (!check || !check.value().is_cycle) {
      state.SkipWithError("the generated path is not a cycle");
      return;
    }
    std::string verdict = build_verdict(graph.value().path, true);
    benchmark::DoNotOptimize(verdict.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1e3;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_ReadParseCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
