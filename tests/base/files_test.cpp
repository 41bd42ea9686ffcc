/*
 * Tests the file helpers on real temporary folders. Whole-file writes replace a file only on
 * success, and staged files appear under their name only when committed. A rename never
 * overwrites, and tree removal refuses the root and does not follow links.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLocation, IsTheRunningExecutable) {
  const std::string directory = ProgramDirectory();
  const std::string name = ProgramFileName();
  ASSERT_FALSE(directory.empty());
  // The folder comes without a trailing slash, so callers join it with "/".
  EXPECT_NE(directory.back(), '/');
  EXPECT_EQ(name, "vantrel_base_tests");
  EXPECT_TRUE(std::filesystem::exists(directory + "/" + name));
}

TEST(WholeFiles, WriteReadAndFailures) {
  test::TempDir dir;
  const std::string path = dir.File("a.bin");
  // The pieces are written one after another; an empty piece adds nothing and an embedded NUL is
  // kept.
  ASSERT_TRUE(WriteWholeFile(path, {"ab", "", std::string_view("\0c", 2)}));
  EXPECT_EQ(ReadWholeFile(path), (Bytes{'a', 'b', 0, 'c'}));
  ASSERT_TRUE(WriteWholeFile(path, Bytes{'z'}));  // truncates
  EXPECT_EQ(ReadWholeFile(path), Bytes{'z'});
  // Writing no pieces still leaves an empty file in place.
  ASSERT_TRUE(WriteWholeFile(path, {}));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(ReadWholeFile(path), Bytes{});

  EXPECT_FALSE(WriteWholeFile("", {"x"}));
  EXPECT_FALSE(WriteWholeFile(dir.File("no/such/folder/a"), {"x"}));
  // A missing file and a folder both read as empty, the same result as an empty file.
  EXPECT_EQ(ReadWholeFile(dir.File("missing")), Bytes{});
  EXPECT_EQ(ReadWholeFile(dir.path()), Bytes{});
  EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "a.bin");  // no leftovers
}

TEST(WholeFiles, FailedWriteLeavesNoCompleteLookingFile) {
  test::TempDir dir;
  const std::string path = dir.File("big.ts");
  test::WriteFileBytes(path, "old contents");
  // A file-size limit stands in for a full disk: the write fails part-way.
  rlimit old{};
  // The old limit is kept so it can be put back before any expectation runs.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1024;
  // Ignoring SIGXFSZ makes a write past the limit fail instead of killing the test process.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteWholeFile(path, {std::string(4096, 'x')});
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_EQ(test::ReadFileBytes(path), "old contents");
  // Only one entry is left, so the partial data went into no other file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StagedFile, OnlyACommittedFileAppearsUnderItsName) {
  test::TempDir dir;
  const std::string path = dir.File("seg-1.ts");
  {
    // Destroyed without Commit, the staged data is removed and the folder stays empty.
    StagedFile abandoned(path);
    ASSERT_TRUE(abandoned.ok());
    EXPECT_TRUE(abandoned.Write("partial", 7));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  StagedFile file(path);
  EXPECT_TRUE(file.Write("ab", 2));
  EXPECT_TRUE(file.Write("c", 1));
  EXPECT_EQ(file.size(), 3u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(test::ReadFileBytes(path), "abc");
  // A second Commit fails once the file has been committed.
  EXPECT_FALSE(file.Commit());

  // With a missing parent folder the staged file never opens, and every later call fails.
  StagedFile nowhere(dir.File("missing/seg.ts"));
  EXPECT_FALSE(nowhere.ok());
  EXPECT_FALSE(nowhere.Write("x", 1));
  EXPECT_FALSE(nowhere.Commit());
}

TEST(RenameFile, RefusesToReplace) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("key.key"), "k");
  test::WriteFileBytes(dir.File("taken"), "t");
  EXPECT_FALSE(RenameFile(dir.File("key.key"), dir.File("taken")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("taken")), "t");
  EXPECT_TRUE(RenameFile(dir.File("key.key"), dir.File("key.m3u8")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("key.key")));
  EXPECT_FALSE(RenameFile(dir.File("missing"), dir.File("other")));
}

TEST(RemoveDirectoryTree, RemovesDepthFirst) {
  test::TempDir dir;
  const std::string task = dir.File("task");
  fs::create_directories(task + "/a/b");
  test::WriteFileBytes(task + "/1.ts", "1");
  test::WriteFileBytes(task + "/a/b/2.ts", "2");
  // Leading spaces and a trailing slash are accepted in the path.
  EXPECT_TRUE(RemoveDirectoryTree("  " + task + "/"));
  EXPECT_FALSE(fs::exists(task));
  // A path that no longer exists counts as a failure.
  EXPECT_FALSE(RemoveDirectoryTree(task));  // already gone
}

TEST(RemoveDirectoryTree, RefusesRootAndEmpty) {
  // Blank paths and every spelling of the root given here are refused.
  for (const char* path : {"", "   ", "/", "//", " /"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(RemoveDirectoryTree(path));
  }
}

TEST(RemoveDirectoryTree, RemovesLinksNotWhatTheyPointTo) {
  test::TempDir dir;
  const std::string outside = dir.File("outside");
  const std::string task = dir.File("task");
  fs::create_directories(outside + "/keep");
  test::WriteFileBytes(outside + "/keep/precious.txt", "p");
  fs::create_directories(task + "/sub");
  test::WriteFileBytes(task + "/1.ts", "1");
  fs::create_directory_symlink(outside, task + "/sub/link-to-folder");
  fs::create_symlink(outside + "/keep/precious.txt", task + "/link-to-file");

  // Links inside the tree are removed as links, and what they point to stays.
  EXPECT_TRUE(RemoveDirectoryTree(task));
  EXPECT_FALSE(fs::exists(task));
  EXPECT_EQ(test::ReadFileBytes(outside + "/keep/precious.txt"), "p");

  // A link given as the folder itself is removed as a link.
  fs::create_directory_symlink(outside, dir.File("task-link"));
  EXPECT_TRUE(RemoveDirectoryTree(dir.File("task-link")));
  EXPECT_TRUE(fs::exists(outside + "/keep/precious.txt"));
}

}  // namespace
}  // namespace vantrel
