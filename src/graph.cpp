/*
 * Turns text into a Graph, and a number that cannot be read into a message for people. Reader
 * walks the text line by line and lets the separators decide the kind of each line. A piece is
 * tried by read_plain_number first; what that declines goes through read_number to parse_id, which
 * accepts it or names the fault. The first fault fills failure_, ends the loops above it and
 * leaves run() as the error value, from which describe() builds its text.
 */
#include "graph.h"

#include <algorithm>
#include <cstring>

#include "data_file.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kShownPieceBytes = 60;

// Bounds for reserving: every neighbour and path id is followed by a comma
// or ends a line, so they number at most commas + lines; records at most the
// colons.
struct Counts {
  std::size_t colons = 0;
  std::size_t commas = 0;
  std::size_t lines = 1;
};

Counts count_separators(std::string_view text) {
  Counts counts;
  for (const char c : text) {
    counts.colons += c == ':';
    counts.commas += c == ',';
    counts.lines += c == '\n';
  }
  return counts;
}

// Appends a decimal digit to `value`; false when the result would not fit.
bool append_digit(std::uint64_t& value, unsigned digit) {
  // On overflow `value` is left holding the wrapped result, so a caller must drop it.
  return !__builtin_mul_overflow(value, 10u, &value) &&
         !__builtin_add_overflow(value, digit, &value);
}

// Absence is reported as `last`, so without a separator the piece runs to the end. The guard also
// keeps memchr away from an empty range, whose pointer may be null.
const char* find(const char* first, const char* last, char c) {
  if (first >= last) return last;
  const void* at = std::memchr(first, c, std::size_t(last - first));
  return at == nullptr ? last : static_cast<const char*>(at);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<Graph, ReadFailure> run() {
    const Counts counts = count_separators(text_);
    // A node line with k commas holds at most k + 1 neighbours and has at least one colon, so
    // commas + colons is enough: "1:2,3" gives 1 + 1 = 2.
    graph_.nodes.reserve(counts.colons, counts.commas + counts.colons);
    const char* const end = text_.data() + text_.size();
    // An empty text enters once through the second test, reads one empty line and breaks out.
    for (const char* line = text_.data(); line < end || line == text_.data(); ++line_number_) {
      const char* const line_end = find(line, end, '\n');
      if (!read_line(line, line_end)) return Unexpected(std::move(failure_));
      if (line_end == end) break;
      line = line_end + 1;
    }
    return std::move(graph_);
  }

 private:
  bool read_line(const char* line, const char* line_end) {
    if (line == line_end) return true;
    line_start_ = line;
    const char* const colon = find(line, line_end, ':');
    if (colon != line_end) return read_node_line(line, colon, line_end);
    const char* const comma = find(line, line_end, ',');
    if (comma != line_end) return read_path_line(line, line_end);
    return true;
  }

  bool read_node_line(const char* line, const char* colon, const char* line_end) {
    std::uint64_t id = 0;
    // A plain number may end at a comma before the colon, hence the comparison: in "1,2:3" it ends
    // after the 1, and read_number then reports "1,2" as an invalid digit.
    if (read_plain_number(line, colon, id) != colon &&
        !read_number(line, colon, PieceRole::kNodeId, id)) {
      return false;
    }
    // Neighbours stop at a second colon and the rest of the line is ignored: "1:2,3:x" gives 2 and
    // 3.
    const char* const second_end = find(colon + 1, line_end, ':');
    for (const char* piece = colon + 1;;) {
      std::uint64_t neighbor = 0;
      const char* piece_end = read_plain_number(piece, second_end, neighbor);
      if (piece_end == nullptr) {
        piece_end = find(piece, second_end, ',');
        if (!read_number(piece, piece_end, PieceRole::kNeighbor, neighbor)) {
          // Neighbours enter the shared buffer before their record exists; this cuts it back to
          // the last ended record.
          graph_.nodes.discard_open_record();
          return false;
        }
      }
      graph_.nodes.add_neighbor(neighbor);
      // The end is tested before stepping over a comma, so "1:2," goes on to an empty piece and
      // fails as kEmpty.
      if (piece_end == second_end) break;
      piece = piece_end + 1;
    }
    graph_.nodes.end_record(id);
    return true;
  }

  bool read_path_line(const char* line, const char* line_end) {
    Path path;
    path.reserve(std::size_t(std::count(line, line_end, ',')) + 1);
    for (const char* piece = line;;) {
      std::uint64_t id = 0;
      const char* piece_end = read_plain_number(piece, line_end, id);
      if (piece_end == nullptr) {
        piece_end = find(piece, line_end, ',');
        if (!read_number(piece, piece_end, PieceRole::kPathId, id)) return false;
      }
      path.push_back(id);
      if (piece_end == line_end) break;
      piece = piece_end + 1;
    }
    // Assigned only once the whole line has been read, replacing the path of an earlier line.
    graph_.path = std::move(path);
    return true;
  }

  // The common piece, read in one pass: 1 to 20 digits of a value that
  // fits (19 cannot overflow; a 20th is added with a check) ended by a
  // comma or by `last`. Returns where the piece ends, with its value, or
  // nullptr for any other piece, which read_number then reads (or
  // describes) as parse_id does.
  static const char* read_plain_number(const char* first, const char* last,
                                       std::uint64_t& value) {
    constexpr std::ptrdiff_t kSafeDigits = 19;
    const char* const stop = last - first > kSafeDigits ? first + kSafeDigits : last;
    std::uint64_t v = 0;
    const char* p = first;
    for (; p < stop; ++p) {
      // A character below '0' wraps to a huge unsigned value, so the one comparison rejects both
      // sides of the digit range.
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit > 9) break;
      v = v * 10 + digit;
    }
    if (p == first) return nullptr;
    // For 18446744073709551615 the loop leaves 1844674407370955161, and the 20th digit, 5, just
    // fits; a 6 would overflow and return nullptr. A 21st digit is declined as well, so long runs
    // of leading zeros are left to read_number.
    if (p != last && *p != ',') [[unlikely]] {
      // A digit here is a 20th, which may still fit.
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit > 9 || !append_digit(v, digit)) return nullptr;
      ++p;
      if (p != last && *p != ',') return nullptr;
    }
    value = v;
    return p;
  }

  bool read_number(const char* first, const char* last, PieceRole role, std::uint64_t& value) {
    const std::string_view piece(first, std::size_t(last - first));
    auto parsed = parse_id(piece);
    if (parsed) {
      value = parsed.value();
      return true;
    }
    failure_.kind = parsed.error();
    failure_.role = role;
    failure_.line_number = line_number_;
    // In "1:2,x" the piece x is 4 bytes into the line, so its column is 5.
    failure_.column = std::size_t(first - line_start_) + 1;
    failure_.piece_length = piece.size();
    // Only the displayed copy is shortened; piece_length keeps the full size, by which describe()
    // knows that something was cut.
    std::size_t shown = std::min(piece.size(), kShownPieceBytes);
    while (shown < piece.size() && shown > 0 && (piece[shown] & 0xC0) == 0x80) --shown;
    failure_.piece = std::string(piece.substr(0, shown));
    return false;
  }

  std::string_view text_;
  Graph graph_;
  ReadFailure failure_;
  std::size_t line_number_ = 1;
  const char* line_start_ = nullptr;
};

const char* kind_text(NumberFailureKind kind) {
  switch (kind) {
    case NumberFailureKind::kEmpty:
      return "it is empty (no digits between the separators)";
    case NumberFailureKind::kInvalidDigit:
      return "it holds a character that is not a decimal digit";
    case NumberFailureKind::kTooLarge:
      return "its value is larger than 18446744073709551615, the largest id";
  }
  return "unknown";
}

const char* role_text(PieceRole role) {
  switch (role) {
    case PieceRole::kNodeId:
      return "node id";
    case PieceRole::kNeighbor:
      return "neighbour id";
    case PieceRole::kPathId:
      return "path id";
  }
  return "id";
}

// Control characters become C-style escapes, so that a carriage return
// shows as \r and a byte-order mark as \uFEFF.
std::string escape(std::string_view piece) {
  std::string out;
  // Handled apart because the loop passes bytes from 0x80 up unchanged, which would leave the mark
  // invisible in the message.
  if (piece.starts_with(kByteOrderMark)) {
    out += "\\uFEFF";
    piece.remove_prefix(kByteOrderMark.size());
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          // Two hex digits, high half first: byte 0x1B becomes \x1B.
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

Result<std::uint64_t, NumberFailureKind> parse_id(std::string_view piece) {
  if (piece.empty()) return Unexpected(NumberFailureKind::kEmpty);
  // Without this test a lone "+" would lose its sign, skip the loop and come out as 0.
  if (piece == "+" || piece == "-") return Unexpected(NumberFailureKind::kInvalidDigit);
  if (piece.front() == '+') piece.remove_prefix(1);
  std::uint64_t value = 0;
  for (const char c : piece) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return Unexpected(NumberFailureKind::kInvalidDigit);
    // Characters are judged from the left, so twenty nines followed by an x are kTooLarge, not
    // kInvalidDigit.
    if (!append_digit(value, digit)) return Unexpected(NumberFailureKind::kTooLarge);
  }
  return value;
}

// The graph holds numbers and a failure its own copy of the piece, so neither needs `text`
// afterwards.
Result<Graph, ReadFailure> read_graph(std::string_view text) { return Reader(text).run(); }

std::string describe(const ReadFailure& failure) {
  std::string text = std::string(kDataFileName) + ":" + std::to_string(failure.line_number) + ":" +
                     std::to_string(failure.column) + ": cannot read the " +
                     role_text(failure.role) + " \"" + escape(failure.piece) + "\"";
  if (failure.piece_length > failure.piece.size()) {
    text += "... (" + std::to_string(failure.piece_length) + " bytes)";
  }
  text += " as a number: ";
  text += kind_text(failure.kind);
  if (failure.kind == NumberFailureKind::kEmpty) {
    text += "; ids are written 1:2,3 for a node and 1,2,3,1 for the path, without empty pieces";
  }
  if (failure.piece.starts_with(kByteOrderMark)) {
    text += "; the file starts with a byte-order mark (U+FEFF), which is not skipped: "
            "save the file as UTF-8 without a byte-order mark";
  }
  // Lines are split at the line feed alone, so a carriage return stays on the last piece. The hint
  // needs an uncut piece, since the end of a shortened one is not the end of the line.
  if (failure.piece_length == failure.piece.size() && failure.piece.ends_with('\r')) {
    text += "; the file has Windows (CRLF) line ends: save it with Unix (LF) line ends";
  }
  return text;
}
