// The parts of src/platform/files.h that are the same on every system.
#include "platform/files.h"

std::string temporary_name(const std::string& file_name, std::uint64_t token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t slash = file_name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string name = file_name.substr(0, base) + "." + file_name.substr(base) + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(token >> shift) & 0xf];
  return name;
}
