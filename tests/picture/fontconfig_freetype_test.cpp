/*
 * Resolves fonts through real fontconfig and FreeType, on private configurations that hold just
 * the rules and font files of each case. Fonts are copied into a temporary folder, changed where a
 * case needs it, indexed by make_config and then resolved through a FontSystem. The order of these
 * steps matters: a revision is set before indexing, so that fontconfig reads it, while damage is
 * done afterwards, so that the face is still listed and fails only on loading.
 */
#include "picture/fontconfig_freetype.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "picture/draw_failure.h"
#include "picture/fonts.h"
#include "support.h"

using namespace font_fixture;

namespace {

// The file name of the face resolved for "sans-serif", or the failure's kind.
std::string resolved(FontSystem& system, FaceStyle style) {
  const auto face = system.resolve("sans-serif", style);
  if (!face) return "failure " + std::to_string(int(face.error().kind));
  // The temporary folder is different on each run, so only the last path component can be
  // compared.
  return std::filesystem::path(face.value()->file()).filename().string();
}

// Written in the same form as the failures from resolved, so one string comparison covers both
// outcomes.
const std::string kNoSuchFace = "failure " + std::to_string(int(FontFailureKind::kNoSuchFace));

}  // namespace

TEST(FontconfigFreeType, ResolvesSansSerifThroughTheFamiliesBoundToArial) {
  TempDir dir;
  const auto regular = copy_font(dir, kRegular);
  const auto bold = copy_font(dir, kBold);
  const auto dejavu = copy_font(dir, kDejaVu);
  const std::string dejavu_first =
      "<fontconfig><alias binding=\"same\"><family>Arial</family>"
      "<accept><family>DejaVu Sans</family><family>Liberation Sans</family></accept>"
      "</alias></fontconfig>";
  // The alias is the same kind of rule as above but with a weak binding, which alone must keep the
  // family from being taken although its files are present.
  const std::string weak_only =
      "<fontconfig><alias binding=\"weak\"><family>Arial</family>"
      "<accept><family>Liberation Sans</family></accept></alias></fontconfig>";
  const std::string nothing = "<fontconfig/>";
  struct Case {
    const char* what;
    std::string rules;
    std::vector<std::filesystem::path> files;
    FaceStyle style;
    std::string expected;
  };
  // The two dejavu_first rows share their rules and differ in whether the DejaVu file is there,
  // which shows that an empty family is skipped and does not end the search.
  const Case cases[] = {
      {"regular", kArialIsLiberation, {regular, bold}, FaceStyle::kNormal, kRegular},
      {"bold", kArialIsLiberation, {regular, bold}, FaceStyle::kBold, kBold},
      {"bold without a bold face: nearest weight", kArialIsLiberation, {regular}, FaceStyle::kBold, kRegular},
      {"regular without a regular face", kArialIsLiberation, {bold}, FaceStyle::kNormal, kBold},
      {"no fonts at all", kArialIsLiberation, {}, FaceStyle::kNormal, kNoSuchFace},
      {"the first bound family with faces", dejavu_first, {regular, dejavu}, FaceStyle::kNormal, kDejaVu},
      {"a bound family without faces is passed", dejavu_first, {regular}, FaceStyle::kNormal, kRegular},
      {"a weakly bound family is never taken", weak_only, {regular, bold}, FaceStyle::kNormal, kNoSuchFace},
      {"no rule binds Liberation Sans to Arial", nothing, {regular, dejavu}, FaceStyle::kBold, kNoSuchFace},
  };
  for (const Case& c : cases) {
    // The system receives only the raw pointer. Declared first, the configuration is destroyed
    // last and outlives the system that lists through it.
    auto config = make_config(c.rules, c.files);
    FontSystem system = fontconfig_system(config);
    EXPECT_EQ(resolved(system, c.style), c.expected) << c.what;
  }
}

TEST(FontconfigFreeType, BreaksTiesBetweenCopiesByVersionThenPath) {
  struct Case {
    std::uint32_t revision_a, revision_b;  // of the copies in folders a and b
    const char* expected;
  };
  // Revisions are 16.16 numbers, so 0x00030000 is 3.0 and 0x00020000 is 2.0. With equal revisions
  // the path decides, and folder a sorts before folder b.
  const Case cases[] = {
      {0x00030000, 0x00020000, "a"},
      {0x00020000, 0x00030000, "b"},
      {0x00020000, 0x00020000, "a"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto a = copy_font(dir, kRegular, "a");
    const auto b = copy_font(dir, kRegular, "b");
    // Both copies must be changed before make_config, because fontconfig takes the version when it
    // adds the file.
    set_font_revision(a, c.revision_a);
    set_font_revision(b, c.revision_b);
    // Listed in both orders, so that listing order cannot decide.
    for (const auto& files : {std::vector{a, b}, std::vector{b, a}}) {
      auto config = make_config(kArialIsLiberation, files);
      FontSystem system = fontconfig_system(config);
      const auto face = system.resolve("sans-serif", FaceStyle::kNormal);
      ASSERT_TRUE(face.has_value());
      // The copies share one file name, so the parent folder is what identifies the winner.
      EXPECT_EQ(std::filesystem::path(face.value()->file()).parent_path().filename(), c.expected)
          << std::hex << c.revision_a << " against " << c.revision_b;
    }
  }
}

TEST(FontconfigFreeType, UnreadableFaceIsAFaceLoadFailureWithTheSystemsReason) {
  struct Case {
    const char* what;
    void (*damage)(const std::filesystem::path&);
    const char* reason_holds;
  };
  // The first two files can still be opened, so FreeType is the one to refuse them. The removed
  // file fails on opening, and its reason carries the system's error name.
  const Case cases[] = {
      {"truncated after indexing",
       [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); }, "FreeType error 0x"},
      {"emptied after indexing",
       [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }, "FreeType error 0x"},
      {"removed after indexing", [](const std::filesystem::path& f) { std::filesystem::remove(f); },
       "ENOENT"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto regular = copy_font(dir, kRegular);
    auto config = make_config(kArialIsLiberation, {regular});
    // The index already holds the face, so resolving still finds it and the failure arises on
    // loading. Earlier damage would be met by make_config instead.
    c.damage(regular);
    FontSystem system = fontconfig_system(config);
    const FontRequest request(system, "sans-serif", 30, FaceStyle::kNormal);
    ASSERT_FALSE(request.face.has_value()) << c.what;
    const FontFailure& failure = request.face.error();
    EXPECT_EQ(failure.kind, FontFailureKind::kFaceLoad) << c.what;
    EXPECT_NE(failure.reason.find(c.reason_holds), std::string::npos) << c.what << ": " << failure.reason;
    EXPECT_NE(failure.reason.find(regular.string()), std::string::npos) << failure.reason;
    // The reason, with its path, has to survive the conversion into a drawing failure.
    const std::string text = describe(font_draw_failure(failure));
    EXPECT_NE(text.find(failure.reason), std::string::npos) << text;
  }
}

// The code is printed as two upper-case hex digits, so 2 becomes 0x02. A code without a known text
// still shows its number.
TEST(FreeTypeErrors, AreDescribedByCodeAndText) {
  EXPECT_EQ(describe_freetype_error(0x14), "FreeType error 0x14 (invalid outline)");
  EXPECT_EQ(describe_freetype_error(0x02), "FreeType error 0x02 (unknown file format)");
  EXPECT_EQ(describe_freetype_error(0xEE), "FreeType error 0xEE (unknown error)");
}
