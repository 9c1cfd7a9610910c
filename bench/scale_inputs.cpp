// Writes one of the large inputs that bench/scale_check times:
// `scale_inputs NAME FILE`. Each is the same on every call (fixed seeds).
//   repeated   node 1 lists node 2 five million times, node 2 lists 1, path 1,2,1
//   repeated-shown  node 1 lists node 2, then node 3 five million times;
//              path 1,2,1: the copies of the line from 1 to 3 show
//   unknown    node 1 lists node 2 and then five million distinct ids that
//              head no record (seven digits each), node 2 lists 1, path 1,2,1
//   to-nothing a million nodes 1 to 1,000,000, each listing only id 0, which
//              heads no record; path 1,2,3,1
//   chain      a million nodes, node i listing i + 1; the path 1 to 1,000,000
//              and back to 1, which fails at its last step
//   long-ids   100,000 nodes with 20-digit ids, each listing the next node
//              and four others at random; the path through all of them
// (The 100 MB file is make_graph's, a million nodes with eight neighbours.)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}
  ~Writer() { flush(); }
  void id(std::uint64_t value) {
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    if (text_.size() > (1 << 20)) flush();
  }
  void put(std::string_view s) {
    text_ += s;
    if (text_.size() > (1 << 20)) flush();
  }
  void put(char c) { text_ += c; }
  void flush() {
    std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }

 private:
  std::FILE* out_;
  std::string text_;
};

void repeated(Writer& w) {
  w.put("1:2");
  for (int k = 1; k < 5000000; ++k) w.put(",2");
  w.put("\n2:1\n1,2,1\n");
}

void repeated_shown(Writer& w) {
  w.put("1:2");
  for (int k = 0; k < 5000000; ++k) w.put(",3");
  w.put("\n2:1\n3:1\n1,2,1\n");
}

void unknown(Writer& w) {
  w.put("1:2");
  for (std::uint64_t k = 0; k < 5000000; ++k) {
    w.put(',');
    w.id(3000000 + k);
  }
  w.put("\n2:1\n1,2,1\n");
}

void to_nothing(Writer& w) {
  for (std::uint64_t i = 1; i <= 1000000; ++i) {
    w.id(i);
    w.put(":0\n");
  }
  w.put("1,2,3,1\n");
}

void chain(Writer& w) {
  constexpr std::uint64_t kNodes = 1000000;
  for (std::uint64_t i = 1; i <= kNodes; ++i) {
    w.id(i);
    w.put(':');
    w.id(i + 1);
    w.put('\n');
  }
  for (std::uint64_t i = 1; i <= kNodes; ++i) {
    w.id(i);
    w.put(',');
  }
  w.put("1\n");
}

void long_ids(Writer& w) {
  constexpr std::uint64_t kNodes = 100000;
  constexpr std::uint64_t kFirst = 10000000000000000000ULL;
  constexpr std::uint64_t kSpacing = 84467440737095ULL;  // keeps the last id below 2^64
  std::mt19937_64 random(18);
  const auto id = [&](std::uint64_t i) { return kFirst + i * kSpacing; };
  for (std::uint64_t i = 0; i < kNodes; ++i) {
    w.id(id(i));
    w.put(':');
    w.id(id((i + 1) % kNodes));
    for (int k = 1; k < 5; ++k) {
      w.put(',');
      w.id(id(random() % kNodes));
    }
    w.put('\n');
  }
  for (std::uint64_t i = 0; i <= kNodes; ++i) {
    w.id(id(i % kNodes));
    w.put(i == kNodes ? '\n' : ',');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: scale_inputs "
                 "repeated|repeated-shown|unknown|to-nothing|chain|long-ids FILE\n");
    return 2;
  }
  const std::string_view name = argv[1];
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "scale_inputs: cannot write %s\n", argv[2]);
    return 1;
  }
  {
    Writer w(out);
    if (name == "repeated") {
      repeated(w);
    } else if (name == "repeated-shown") {
      repeated_shown(w);
    } else if (name == "unknown") {
      unknown(w);
    } else if (name == "to-nothing") {
      to_nothing(w);
    } else if (name == "chain") {
      chain(w);
    } else if (name == "long-ids") {
      long_ids(w);
    } else {
      std::fprintf(stderr, "scale_inputs: no input named %s\n", argv[1]);
      return 2;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
