// Installing and packaging this very build folder: `cmake --install` into a
// throwaway prefix, and the Debian package that `cpack -G DEB` makes,
// unpacked with dpkg-deb. Each must hold the program and its manual page,
// and the program must run from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

#if !defined(CYCLECHECK_CMAKE) || !defined(CYCLECHECK_CPACK) || !defined(CYCLECHECK_BUILD_DIR)
#error "the build must name cmake, cpack and the build folder"
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kManualPage = fs::path(CYCLECHECK_SOURCE_DIR) / "man" / "cyclecheck.1";

bool on_path(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((fs::path(folder) / command).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The installed program checks the triangle and draws it.
void expect_program_runs(const fs::path& program) {
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  EXPECT_EQ(access(program.c_str(), X_OK), 0) << program << " is not executable";
  TempDir dir;
  dir.write("Data.txt", "1:2,3\n2:3\n3:1\n1,2,3,1\n");
  const RunOutcome outcome = run_command({program.string()}, dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "Starting...\nLoop (1, 2, 3, 1) is a cycle\nGraph saved to graph.png\nJob done...\n");
  EXPECT_EQ(decode_png(dir.path() / "graph.png").width, 800u);
}

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
  TempDir prefix;
  const RunOutcome install = run_command(
      {CYCLECHECK_CMAKE, "--install", CYCLECHECK_BUILD_DIR, "--prefix", prefix.path().string()},
      prefix.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_EQ(read_file(prefix.path() / "share/man/man1/cyclecheck.1"), read_file(kManualPage));
  expect_program_runs(prefix.path() / "bin/cyclecheck");
}

// The names in a Depends field, versions dropped.
std::set<std::string> package_names(const std::string& depends) {
  std::set<std::string> names;
  std::istringstream items(depends);
  for (std::string item; std::getline(items, item, ',');) {
    const auto start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    names.insert(item.substr(start, item.find_first_of(" (", start) - start));
  }
  return names;
}

TEST(DebianPackage, HoldsTheProgramTheCompressedManualPageAndItsDependencies) {
  if (!fs::exists(CYCLECHECK_CPACK) || !on_path("dpkg-deb")) {
    GTEST_SKIP() << "cpack or dpkg-deb is missing: the Debian package cannot be made or read";
  }
  TempDir out;
  const RunOutcome pack = run_command(
      {CYCLECHECK_CPACK, "-G", "DEB", "--config",
       std::string(CYCLECHECK_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path().string()},
      out.path());
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  std::vector<fs::path> debs;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path());
  }
  ASSERT_EQ(debs.size(), 1u) << pack.out;
  const std::string deb = debs[0].string();
  EXPECT_TRUE(debs[0].filename().string().starts_with("cyclecheck_")) << deb;

  const RunOutcome fields =
      run_command({"dpkg-deb", "--field", deb, "Package", "Depends"}, out.path());
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: cyclecheck\n"), std::string::npos) << fields.out;
  const auto depends_at = fields.out.find("Depends: ");
  ASSERT_NE(depends_at, std::string::npos) << fields.out;
  const std::set<std::string> depends = package_names(
      fields.out.substr(depends_at + 9, fields.out.find('\n', depends_at) - depends_at - 9));
  // The font is named by hand; the libraries come from what the program links
  // as shared libraries (the C++ runtime and libdeflate are linked in, except
  // in sanitizer builds).
  for (const char* needed : {"fonts-liberation2", "libc6", "libfontconfig1", "libfreetype6"}) {
    EXPECT_EQ(depends.count(needed), 1u) << needed << " missing from: " << fields.out;
  }

  const fs::path unpacked = out.path() / "unpacked";
  const RunOutcome extract = run_command({"dpkg-deb", "-x", deb, unpacked.string()}, out.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  const fs::path page = unpacked / "usr/share/man/man1/cyclecheck.1.gz";
  EXPECT_FALSE(fs::exists(unpacked / "usr/share/man/man1/cyclecheck.1"));
  const RunOutcome gunzip = run_command({"gzip", "-dc", page.string()}, out.path());
  EXPECT_EQ(gunzip.status, 0) << gunzip.err;
  EXPECT_EQ(gunzip.out, read_file(kManualPage));
  // Compressed without the file's name and time (gzip -n), so that packages
  // of the same sources are the same: no FNAME flag, MTIME zero.
  const std::string gz = read_file(page);
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(gz[3] & 0x08, 0) << "the gzip header holds a file name";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "the gzip header holds a time";

  expect_program_runs(unpacked / "usr/bin/cyclecheck");
}

TEST(ManualPage, FormatsWithoutWarnings) {
  if (!on_path("groff")) GTEST_SKIP() << "groff is missing: the manual page cannot be checked";
  const RunOutcome groff =
      run_command({"groff", "-man", "-ww", "-z", kManualPage.string()}, fs::temp_directory_path());
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "") << "groff warns about the manual page";
}

}  // namespace
