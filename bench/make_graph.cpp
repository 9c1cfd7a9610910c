// Writes a generated Data.txt for benchmarks: `make_graph NODES NEIGHBOURS
// [FILE [DOT_FILE]]`. With DOT_FILE it also writes the same graph for
// Graphviz, with the nodes at the places this program puts them, so that
// `neato -n2` draws a comparable picture. Node i lists the next node first, so that the path through all
// nodes in order, back to the first, is a cycle; the other neighbours are
// drawn from a fixed-seed generator. Ids have ten digits, so that a million
// nodes with eight neighbours make about 100 MB.
#include <charconv>
#include <cmath>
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
  if (std::fclose(out) != 0) return 1;
  if (argc <= 4) return 0;

  // The same graph for Graphviz: positions in points on an 800 by 900 page,
  // discs of radius 30, lines of width 4, the cycle drawn again in orange.
  std::FILE* dot = std::fopen(argv[4], "wb");
  if (dot == nullptr) return 1;
  std::fprintf(dot,
               "digraph g {\n graph [bb=\"0,0,800,900\", size=\"8,9!\", dpi=100, "
               "bgcolor=\"#262624\"];\n node [shape=circle, fixedsize=true, width=0.6, "
               "style=filled, fillcolor=\"#D97757\", color=\"#D97757\", fontcolor=\"#FAF9F5\", "
               "fontname=\"Liberation Sans Bold\", fontsize=30];\n edge [arrowhead=none, "
               "color=\"#484844\", penwidth=3];\n");
  std::mt19937_64 same_random(12345);
  for (std::uint64_t i = 0; i < nodes; ++i) {
    const double angle = double(i) * 6.283185307179586 / double(nodes);
    std::fprintf(dot, " n%llu [label=\"%llu\", pos=\"%.2f,%.2f\"];\n",
                 static_cast<unsigned long long>(i),
                 static_cast<unsigned long long>(kFirstId + i), std::cos(angle) * 300 + 400,
                 std::sin(angle) * 300 + 500);
  }
  for (std::uint64_t i = 0; i < nodes; ++i) {
    std::fprintf(dot, " n%llu -> n%llu;\n", static_cast<unsigned long long>(i),
                 static_cast<unsigned long long>((i + 1) % nodes));
    for (std::uint64_t k = 1; k < neighbours; ++k) {
      std::fprintf(dot, " n%llu -> n%llu;\n", static_cast<unsigned long long>(i),
                   static_cast<unsigned long long>(same_random() % nodes));
    }
  }
  for (std::uint64_t i = 0; i < nodes; ++i) {
    std::fprintf(dot, " n%llu -> n%llu [color=\"#D97757\", penwidth=4];\n",
                 static_cast<unsigned long long>(i), static_cast<unsigned long long>((i + 1) % nodes));
  }
  std::fprintf(dot, "}\n");
  return std::fclose(dot) == 0 ? 0 : 1;
}
