// Our correctly rounded sine, cosine and arcsine side by side with the C
// library's: sine_cosine against std::sin and std::cos of the same angle,
// arcsine against std::asin, each over the same arguments, one call a
// time per item. The angles are the places of a ring of 10,007 records
// (the layout's own), the ratios uniform over [0, 1] and those of a disc of
// radius 30 (the node discs'). The counter exact_share is the share of the
// arguments that the quick evaluation leaves to the exact path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "picture/layout.h"
#include "picture/trig.h"

namespace {

std::vector<double> ring_angles() {
  constexpr std::size_t kRecords = 10'007;
  std::vector<double> angles(kRecords);
  for (std::size_t r = 0; r < kRecords; ++r) angles[r] = circle_angle(r, kRecords);
  // In random order, so that the branches do not learn the sequence.
  std::shuffle(angles.begin(), angles.end(), std::mt19937_64(1));
  return angles;
}

std::vector<double> uniform_ratios() {
  std::mt19937_64 random(2);
  std::vector<double> ratios(10'000);
  for (double& ratio : ratios) ratio = double(random() >> 11) * 0x1p-53;
  return ratios;
}

// t / r and sqrt(r^2 - y^2) / r for t and y the whole and half numbers up
// to r = 30, as the disc's coverage forms them.
std::vector<double> disc_ratios() {
  constexpr double kRadius = 30.0;
  std::vector<double> ratios;
  for (int k = 0; k <= 60; ++k) {
    const double half = 0.5 * k;
    ratios.push_back(std::min(half / kRadius, 1.0));
    if (half < kRadius) {
      ratios.push_back(std::min(std::sqrt(kRadius * kRadius - half * half) / kRadius, 1.0));
    }
  }
  std::shuffle(ratios.begin(), ratios.end(), std::mt19937_64(3));
  return ratios;
}

template <typename Quick>
double exact_share(const std::vector<double>& arguments, Quick quick) {
  std::size_t exact = 0;
  for (const double x : arguments) exact += quick(x) ? 0 : 1;
  return double(exact) / double(arguments.size());
}

void BM_SineCosine(benchmark::State& state) {
  const std::vector<double> angles = ring_angles();
  for (auto _ : state) {
    for (const double angle : angles) benchmark::DoNotOptimize(sine_cosine(angle));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(angles.size()));
  state.counters["exact_share"] = exact_share(angles, quick_sine_cosine);
}
BENCHMARK(BM_SineCosine);

void BM_StdSinCos(benchmark::State& state) {
  const std::vector<double> angles = ring_angles();
  for (auto _ : state) {
    for (const double angle : angles) {
      benchmark::DoNotOptimize(std::sin(angle));
      benchmark::DoNotOptimize(std::cos(angle));
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(angles.size()));
}
BENCHMARK(BM_StdSinCos);

void arcsine_case(benchmark::State& state, const std::vector<double>& ratios) {
  for (auto _ : state) {
    for (const double ratio : ratios) benchmark::DoNotOptimize(arcsine(ratio));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ratios.size()));
  state.counters["exact_share"] = exact_share(ratios, quick_arcsine);
}

void std_asin_case(benchmark::State& state, const std::vector<double>& ratios) {
  for (auto _ : state) {
    for (const double ratio : ratios) benchmark::DoNotOptimize(std::asin(ratio));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ratios.size()));
}

void BM_Arcsine_Uniform(benchmark::State& state) { arcsine_case(state, uniform_ratios()); }
BENCHMARK(BM_Arcsine_Uniform);
void BM_StdAsin_Uniform(benchmark::State& state) { std_asin_case(state, uniform_ratios()); }
BENCHMARK(BM_StdAsin_Uniform);
void BM_Arcsine_Disc(benchmark::State& state) { arcsine_case(state, disc_ratios()); }
BENCHMARK(BM_Arcsine_Disc);
void BM_StdAsin_Disc(benchmark::State& state) { std_asin_case(state, disc_ratios()); }
BENCHMARK(BM_StdAsin_Disc);

// The exact paths alone, what every call cost before the quick one.
void BM_ExactSineCosine(benchmark::State& state) {
  const std::vector<double> angles = ring_angles();
  for (auto _ : state) {
    for (const double angle : angles) benchmark::DoNotOptimize(exact_sine_cosine(angle));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(angles.size()));
}
BENCHMARK(BM_ExactSineCosine);

void BM_ExactArcsine_Uniform(benchmark::State& state) {
  const std::vector<double> ratios = uniform_ratios();
  for (auto _ : state) {
    for (const double ratio : ratios) benchmark::DoNotOptimize(exact_arcsine(ratio));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ratios.size()));
}
BENCHMARK(BM_ExactArcsine_Uniform);

}  // namespace
