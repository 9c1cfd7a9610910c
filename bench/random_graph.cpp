// Writes a random Data.txt for comparing two builds of the program:
// `random_graph SEED [FILE]`. The seed decides everything: the number of
// nodes (from none to several thousand, small counts most often), how many
// neighbours each lists, ids from short to twenty digits, repeated records
// and neighbours, self-loops, neighbours that head no record, and a path
// that is a cycle, breaks at some step, or passes an id twice. The same
// seed always gives the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: random_graph SEED [FILE]\n");
    return 2;
  }
  std::mt19937_64 random(std::strtoull(argv[1], nullptr, 10));
  const auto below = [&random](std::uint64_t n) { return n == 0 ? 0 : random() % n; };
  const auto chance = [&below](int percent) { return below(100) < std::uint64_t(percent); };

  // Node counts: mostly small, sometimes crowded rings.
  const std::uint64_t sizes[] = {0, 1, 2, 3, 5, 8, 13, 30, 100, 400, 1500, 6000};
  const std::uint64_t nodes = below(sizes[below(std::size(sizes))] + 1);
  const std::uint64_t max_neighbors = 1 + below(chance(20) ? 12 : 4);
  // Ids: small and dense, or long, or mixed.
  const int id_kind = int(below(3));
  std::vector<std::uint64_t> ids(nodes);
  for (std::uint64_t i = 0; i < nodes; ++i) {
    switch (id_kind) {
      case 0: ids[i] = i + 1; break;
      case 1: ids[i] = random() | (std::uint64_t{1} << 63); break;  // twenty digits
      default: ids[i] = chance(50) ? i : below(std::uint64_t{1} << (4 * below(16))); break;
    }
    if (i > 0 && chance(3)) ids[i] = ids[below(i)];  // a repeated record
  }
  const auto some_id = [&]() -> std::uint64_t {
    if (nodes == 0 || chance(4)) return 99999999999u + below(1000);  // heads no record
    return ids[below(nodes)];
  };

  std::string text;
  for (std::uint64_t i = 0; i < nodes; ++i) {
    text += std::to_string(ids[i]) + ':';
    const std::uint64_t count = 1 + below(max_neighbors);  // "1:" lists none and is an error
    for (std::uint64_t k = 0; k < count; ++k) {
      if (k > 0) text += ',';
      // The first neighbour is mostly the next record, so that paths around
      // the ring are often cycles.
      const bool next = k == 0 ? chance(85) : chance(10);
      const std::uint64_t pick = next ? ids[(i + 1) % nodes] : chance(3) ? ids[i] : some_id();
      text += std::to_string(pick);
      if (chance(2)) text += ',' + std::to_string(pick);  // listed twice
    }
    text += '\n';
  }
  // The path: along the next records, often all the way round, or random ids.
  std::vector<std::uint64_t> path;
  if (nodes > 0) {
    const std::uint64_t start = below(nodes);
    const std::uint64_t length = chance(40) ? nodes : 1 + below(std::min<std::uint64_t>(nodes, 12));
    for (std::uint64_t k = 0; k < length; ++k) {
      path.push_back(chance(90) ? ids[(start + k) % nodes] : some_id());
    }
    if (chance(80)) path.push_back(path.front());
  } else {
    path = {1, 2, 1};
  }
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (k > 0) text += ',';
    text += std::to_string(path[k]);
  }
  text += '\n';

  std::FILE* out = argc > 2 ? std::fopen(argv[2], "wb") : stdout;
  if (out == nullptr) return 1;
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
