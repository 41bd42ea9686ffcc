/*
 * Checks the path helpers: adding a trailing separator, splitting off extension and file name,
 * validating absolute file paths, and renaming a file to a new extension inside a temporary
 * folder.
 */
#include "runtime/naming.h"

#include <gtest/gtest.h>

#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(Naming, TrailingSeparator) {
  EXPECT_EQ(EnsureTrailingBackslash("/home/u/Videos/"), "/home/u/Videos/");
  EXPECT_EQ(EnsureTrailingBackslash("/home/u/Videos"), "/home/u/Videos/");
  // Even an empty path gets the separator, giving "/".
  EXPECT_EQ(EnsureTrailingBackslash(""), "/");
}

TEST(Naming, ExtensionsAndFileNames) {
  struct Case {
    const char* path;
    const char* extension;
    const char* name;
    const char* stem;
  };
  // The extension comes from the last dot of the last path part only, so a dot in a folder name
  // does not count. A suffix holding a blank is no extension. A name like ".hidden" is all
  // extension with an empty stem.
  const Case cases[] = {
      {"/d/key.key", ".key", "key.key", "key"},
      {"/d/key", "", "key", "key"},
      {"/d.x/key", "", "key", "key"},
      {"/d/a.b.ts", ".ts", "a.b.ts", "a.b"},
      {"/d/.hidden", ".hidden", ".hidden", ""},
      {"/d/name.a b", "", "name.a b", "name.a b"},
      {"/d/", "", "", ""},
      {"seg.ts", ".ts", "seg.ts", "seg"},
      {".m3u8", ".m3u8", ".m3u8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtensionOfPath(c.path), c.extension);
    EXPECT_EQ(FileNameOfPath(c.path, kWithExtension), c.name);
    EXPECT_EQ(FileNameOfPath(c.path, kWithoutExtension), c.stem);
  }
  EXPECT_EQ(FileNameOfPath(FromUtf8("/视频/片段.ts"), false), FromUtf8("片段"));
}

TEST(Naming, ValidPaths) {
  struct Case {
    const char* path;
    bool allowNoExtension;
    bool expected;
  };
  const Case cases[] = {
      {"/d/key.m3u8", true, true}, {"/d/key", true, true},   {"/d/key", false, false},
      {"d/key.m3u8", true, false}, {"/d/", true, false},     {"", true, false},
      {"/d/a?b.ts", true, false},  {"/d/a<b", true, false},  {"/d/a>b", true, false},
      {"/d/a*b", true, false},     {"/d/a|b", true, false},  {"/d/a:b", true, false},
      {"/d/a\"b", true, false},    {"/d/a\\b", true, false}, {"/d/.ts", false, false},
      {"/d/a.", false, false},     {"/d/a.ts", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsValidFilePath(c.path, c.allowNoExtension), c.expected);
  }
}

TEST(Naming, ChangeFileExtension) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("key.key"), "k");
  test::WriteFileBytes(dir.File("key"), "plain");
  EXPECT_TRUE(ChangeFileExtension(dir.File("key.key"), ".m3u8"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("key.m3u8")), "k");
  EXPECT_FALSE(FileExists(dir.File("key.key")));

  // The target is taken: nothing moves.
  EXPECT_FALSE(ChangeFileExtension(dir.File("key"), ".m3u8"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("key")), "plain");
  EXPECT_EQ(test::ReadFileBytes(dir.File("key.m3u8")), "k");

  // "." and a text without a dot fail. "x.bin" is cut to its part from the last dot, so the file
  // becomes key.bin.
  EXPECT_FALSE(ChangeFileExtension(dir.File("key"), "."));
  EXPECT_FALSE(ChangeFileExtension(dir.File("key"), "m3u8"));  // no dot, no extension
  EXPECT_TRUE(ChangeFileExtension(dir.File("key"), "x.bin"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("key.bin")), "plain");
  // The new path must itself be valid and absolute; a relative one leaves the file where it was.
  EXPECT_FALSE(RenameIfValid(dir.File("key.bin"), "relative.bin"));
  EXPECT_TRUE(FileExists(dir.File("key.bin")));
}

}  // namespace
}  // namespace vantrel
