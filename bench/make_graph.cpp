// Writes a generated Data.txt for benchmarks: `make_graph NODES NEIGHBOURS
// [FILE]`. Node i lists the next node first, so that the path through all
// nodes in order, back to the first, is a cycle; the other neighbours are
// drawn from a fixed-seed generator. Ids have ten digits, so that a million
// nodes with eight neighbours make about 100 MB.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_graph NODES NEIGHBOURS [FILE]\n");
    return 2;
  }
  const std::uint64_t nodes = std::strtoull(argv[1], nullptr, 10);
  const std::uint64_t neighbours = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = argc > 3 ? std::fopen(argv[3], "wb") : stdout;
  if (out == nullptr || nodes == 0 || neighbours == 0) {
    std::fprintf(stderr, "make_graph: cannot write the file or nothing to write\n");
    return 1;
  }
  constexpr std::uint64_t kFirstId = 1000000000;
  std::mt19937_64 random(12345);
  std::string line;
  char digits[24];
  auto append = [&](std::uint64_t id) {
    line.append(digits, std::to_chars(digits, digits + sizeof digits, kFirstId + id).ptr);
  };
  for (std::uint64_t i = 0; i < nodes; ++i) {
    line.clear();
    append(i);
    line += ':';
    append((i + 1) % nodes);
    for (std::uint64_t k = 1; k < neighbours; ++k) {
      line += ',';
      append(random() % nodes);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  for (std::uint64_t i = 0; i <= nodes; ++i) {
    line.clear();
    append(i % nodes);
    line += i == nodes ? '\n' : ',';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
