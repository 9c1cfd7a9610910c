// Installing and packaging this very build folder: `cmake --install` into a
// throwaway prefix, and the Debian package that `cpack -G DEB` makes,
// unpacked with dpkg-deb. Each must hold the program, its manual page, and
// its copyright and changelog, and the program must run from there; the
// package must pass lintian, Debian's own package checker, and be made the
// same byte for byte from the same commit in another folder at another time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

const fs::path kSourceDir(CYCLECHECK_SOURCE_DIR);
const fs::path kManualPage = kSourceDir / "man" / "cyclecheck.1";
const fs::path kChangelog = kSourceDir / "packaging" / "debian" / "changelog";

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

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The copyright file, in Debian's machine-readable format, says what LICENSE
// says: its one Files paragraph has LICENSE's copyright line, and the Expat
// licence's text, read back from the field's continuation lines, is LICENSE's
// text after that line.
void expect_copyright_of_licence(const fs::path& copyright_file) {
  const std::vector<std::string> licence = lines_of(read_file(kSourceDir / "LICENSE"));
  const auto copyright_line = std::find_if(licence.begin(), licence.end(), [](const auto& line) {
    return line.starts_with("Copyright (c) ");
  });
  ASSERT_NE(copyright_line, licence.end()) << "LICENSE has no copyright line";
  auto terms_start = copyright_line + 1;
  while (terms_start != licence.end() && terms_start->empty()) ++terms_start;
  const std::vector<std::string> terms(terms_start, licence.end());

  const std::vector<std::string> copyright = lines_of(read_file(copyright_file));
  ASSERT_FALSE(copyright.empty()) << copyright_file;
  EXPECT_EQ(copyright[0],
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(std::count(copyright.begin(), copyright.end(), "Files: *"), 1);
  EXPECT_EQ(
      std::count(copyright.begin(), copyright.end(), "Copyright: " + copyright_line->substr(14)),
      1);
  const auto field = std::find(copyright.begin(), copyright.end(), "License: Expat");
  ASSERT_NE(field, copyright.end()) << read_file(copyright_file);
  // A continuation line begins with a space; a line of blanks alone would end
  // the paragraph, and " ." stands for an empty line.
  std::vector<std::string> expat;
  for (auto line = field + 1; line != copyright.end() && line->starts_with(' ') &&
                              line->find_first_not_of(" \t") != std::string::npos;
       ++line) {
    expat.push_back(*line == " ." ? "" : line->substr(1));
  }
  EXPECT_EQ(expat, terms);
}

TEST(Install, PutsTheProgramItsManualPageCopyrightAndChangelogUnderThePrefix) {
  TempDir prefix;
  const RunOutcome install = run_command(
      {CYCLECHECK_CMAKE, "--install", CYCLECHECK_BUILD_DIR, "--prefix", prefix.path().string()},
      prefix.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_EQ(read_file(prefix.path() / "share/man/man1/cyclecheck.1"), read_file(kManualPage));
  expect_copyright_of_licence(prefix.path() / "share/doc/cyclecheck/copyright");
  EXPECT_EQ(read_file(prefix.path() / "share/doc/cyclecheck/changelog"), read_file(kChangelog));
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

// The text of a file compressed as Debian packages want it: without the
// file's name and time (gzip -n), so that packages of the same sources are
// the same: no FNAME flag, MTIME zero.
std::string expect_reproducible_gzip(const fs::path& file) {
  const std::string gz = read_file(file);
  EXPECT_GE(gz.size(), 10u) << file;
  if (gz.size() < 10) return "";
  EXPECT_EQ(gz[3] & 0x08, 0) << "the gzip header of " << file << " holds a file name";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0'))
      << "the gzip header of " << file << " holds a time";
  const RunOutcome gunzip = run_command({"gzip", "-dc", file.string()}, file.parent_path());
  EXPECT_EQ(gunzip.status, 0) << gunzip.err;
  return gunzip.out;
}

// Makes the Debian package of this build folder in a throwaway folder, and
// unpacks it there.
class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(CYCLECHECK_CPACK) || !on_path("dpkg-deb")) {
      GTEST_SKIP() << "cpack or dpkg-deb is missing: the Debian package cannot be made or read";
    }
    const RunOutcome pack = run_command(
        {CYCLECHECK_CPACK, "-G", "DEB", "--config",
         std::string(CYCLECHECK_BUILD_DIR) + "/CPackConfig.cmake", "-B", out_.path().string()},
        out_.path());
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(out_.path())) {
      if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    }
    ASSERT_EQ(debs.size(), 1u) << pack.out;
    deb_ = debs[0].string();
    EXPECT_TRUE(debs[0].filename().string().starts_with("cyclecheck_")) << deb_;
    const RunOutcome extract =
        run_command({"dpkg-deb", "-x", deb_, unpacked_.string()}, out_.path());
    ASSERT_EQ(extract.status, 0) << extract.err;
  }

  /// The value of one field of the package's control file.
  std::string field(const std::string& name) const {
    const RunOutcome value = run_command({"dpkg-deb", "--field", deb_, name}, out_.path());
    EXPECT_EQ(value.status, 0) << value.err;
    return value.out.substr(0, value.out.find('\n'));
  }

  TempDir out_;
  std::string deb_;
  const fs::path unpacked_ = out_.path() / "unpacked";
};

TEST_F(DebianPackage, HoldsTheProgramTheCompressedManualPageAndItsDependencies) {
  EXPECT_EQ(field("Package"), "cyclecheck");
  const std::string depends_field = field("Depends");
  const std::set<std::string> depends = package_names(depends_field);
  // The font is named by hand; the libraries come from what the program links
  // as shared libraries (the C++ runtime and libdeflate are linked in, except
  // in sanitizer builds).
  for (const char* needed : {"fonts-liberation2", "libc6", "libfontconfig1", "libfreetype6"}) {
    EXPECT_EQ(depends.count(needed), 1u) << needed << " missing from: " << depends_field;
  }

  EXPECT_FALSE(fs::exists(unpacked_ / "usr/share/man/man1/cyclecheck.1"));
  EXPECT_EQ(expect_reproducible_gzip(unpacked_ / "usr/share/man/man1/cyclecheck.1.gz"),
            read_file(kManualPage));
  expect_program_runs(unpacked_ / "usr/bin/cyclecheck");
}

TEST_F(DebianPackage, HoldsTheCopyrightAndTheCompressedChangelogOfItsVersion) {
  const fs::path doc = unpacked_ / "usr/share/doc/cyclecheck";
  expect_copyright_of_licence(doc / "copyright");
  EXPECT_FALSE(fs::exists(doc / "changelog"));
  const std::string changelog = expect_reproducible_gzip(doc / "changelog.gz");
  EXPECT_EQ(changelog, read_file(kChangelog));
  EXPECT_TRUE(changelog.starts_with("cyclecheck (" + field("Version") + ") "))
      << changelog.substr(0, changelog.find('\n'));
}

// Errors and warnings fail; lintian's notes (info, pedantic) do not.
TEST_F(DebianPackage, PassesLintian) {
  if (!on_path("lintian")) GTEST_SKIP() << "lintian is missing: the package cannot be checked";
  const RunOutcome lintian =
      run_command({"lintian", "--fail-on", "error,warning", deb_}, out_.path());
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
}

// The package of this build folder, and that of a clone of its sources built
// afresh in another folder and packed later, are the same byte for byte
// (tests/same_package); the time they carry is the commit's, which is the
// first thing to differ when it is not taken from there. A sanitizer build's
// package is no product, and building the program again would add minutes to
// that run alone.
TEST(ReproduciblePackage, IsTheSameBuiltTwiceInTwoFoldersAtDifferentTimes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer build: its package is not the one that ships";
#endif
  if (!fs::exists(CYCLECHECK_CPACK) || !on_path("dpkg-deb") || !on_path("git")) {
    GTEST_SKIP() << "cpack, dpkg-deb or git is missing: the package cannot be made twice";
  }
  const RunOutcome commit =
      run_command({"git", "-C", kSourceDir.string(), "log", "-1", "--format=%ct"}, kSourceDir);
  if (commit.status != 0) GTEST_SKIP() << "the sources are not a git checkout: " << commit.err;
  const std::string commit_time = commit.out.substr(0, commit.out.find('\n'));

  TempDir out;
  const RunOutcome twice = run_command(
      {"env", "-u", "SOURCE_DATE_EPOCH", (kSourceDir / "tests" / "same_package").string(),
       CYCLECHECK_BUILD_DIR, "DEB", out.path().string()},
      out.path(), std::chrono::minutes(15));  // the program is built once more
  ASSERT_EQ(twice.status, 0) << twice.out << twice.err;
  std::vector<std::string> packages;
  for (const char* folder : {"first", "second"}) {
    for (const auto& entry : fs::directory_iterator(out.path() / folder)) {
      if (entry.path().extension() == ".deb") packages.push_back(read_file(entry.path()));
    }
  }
  ASSERT_EQ(packages.size(), 2u) << twice.out;
  EXPECT_TRUE(packages[0] == packages[1]) << twice.out;
  // An ar archive: "!<arch>\n", then each member's header, whose name takes
  // 16 bytes and whose time the next 12, in decimal, padded with spaces.
  ASSERT_GE(packages[0].size(), 36u);
  const std::string member_time = packages[0].substr(24, 12);
  EXPECT_EQ(member_time.substr(0, member_time.find(' ')), commit_time);
}

TEST(ManualPage, FormatsWithoutWarnings) {
  if (!on_path("groff")) GTEST_SKIP() << "groff is missing: the manual page cannot be checked";
  const RunOutcome groff =
      run_command({"groff", "-man", "-ww", "-z", kManualPage.string()}, fs::temp_directory_path());
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "") << "groff warns about the manual page";
}

}  // namespace
