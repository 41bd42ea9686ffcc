/*
 * Tests creating and recognising folders, including several missing levels, a trailing slash and
 * non-ASCII names.
 */
#include "base/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(Folders, EnsureDirectoryCreatesEveryMissingLevel) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"without trailing slash", dir.File("a/b")},
      {"with trailing slash", dir.File("c/d/")},
      {"GBK names", std::string(dir.File("下载/视频"))},
      {"existing folder", dir.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An existing folder also counts as success.
    EXPECT_TRUE(EnsureDirectory(c.path));
    EXPECT_TRUE(IsDirectory(c.path));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("下载/视频")));  // UTF-8 on disk
}

TEST(Folders, FilesAreNotFoldersAndCannotHoldOne) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("file"), "x");
  EXPECT_FALSE(IsDirectory(dir.File("file")));
  EXPECT_FALSE(IsDirectory(dir.File("missing")));
  EXPECT_FALSE(IsDirectory(""));
  // A regular file in the way makes creation fail, and an empty path fails both calls.
  EXPECT_FALSE(EnsureDirectory(dir.File("file/sub")));
  EXPECT_FALSE(EnsureDirectory(""));
}

}  // namespace
}  // namespace vantrel
