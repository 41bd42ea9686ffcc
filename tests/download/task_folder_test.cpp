// The task folder's manifest: what a later start may keep, and where a download goes.

#include "download/task_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<Task> MakeTask(const std::string& address, const std::string& folder,
                               const std::string& name) {
  auto task = std::make_unique<Task>(address);
  DownloadPlan plan;
  for (const char* segment : {"a.ts", "b.ts", "c.ts"}) {
    plan.entries.push_back({"http://h/v/" + std::string(segment), EntryKind::kSegment, {}, false});
  }
  task->SetEntries(plan, {"a.ts", "b.ts", "c.ts"});
  task->folder = folder + "/";
  task->taskName = name;
  return task;
}

TEST(TaskFolder, AnEntryIsKeptOnlyWithItsRecordAndAFileOfThatSize) {
  test::TempDir dir;
  const auto task = MakeTask("http://h/v/index.m3u8", dir.path(), "t");
  fs::create_directories(dir.File("t"));
  ASSERT_TRUE(WriteManifest(*task, {}));
  test::WriteFileBytes(dir.File("t/a.ts"), "0123456789");
  test::WriteFileBytes(dir.File("t/b.ts"), "01234");   // recorded as 7 bytes: cut short
  test::WriteFileBytes(dir.File("t/c.ts"), "012345");  // no record: not known to be whole
  ASSERT_TRUE(RecordStored(*task, 0, {10, 2.002}));
  ASSERT_TRUE(RecordStored(*task, 1, {7}));
  // A record cut off by a kill, without its line break.
  std::ofstream(dir.File("t/.vantrel-task"), std::ios::app) << "stored\t2\t6";
  const auto read = ReadManifest(dir.File("t/"), *task);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->stored, (StoredPieces{{0, {10, 2.002}}}));
  EXPECT_FALSE(read->merged);
  // A record without the seconds of media, as earlier runs wrote them, still counts.
  std::ofstream(dir.File("t/.vantrel-task"), std::ios::app) << "\nstored\t2\t6\n";
  EXPECT_EQ(ReadManifest(dir.File("t/"), *task)->stored,
            (StoredPieces{{0, {10, 2.002}}, {2, {6, std::nullopt}}}));
}

TEST(TaskFolder, OnlyTheSameTaskIsContinued) {
  test::TempDir dir;
  const std::string address = "http://h/v/index.m3u8";
  const auto earlier = MakeTask(address, dir.path(), "show");
  fs::create_directories(dir.File("show"));
  ASSERT_TRUE(WriteManifest(*earlier, {}));
  test::WriteFileBytes(dir.File("show/a.ts"), "whole");
  ASSERT_TRUE(RecordStored(*earlier, 0, {5}));

  const auto same = MakeTask(address, dir.path(), "");
  TaskFolderChoice choice =
      ChooseTaskFolder(dir.path() + "/", "show", *same, OtherFolders::kIgnore);
  EXPECT_TRUE(choice.resumed);
  EXPECT_EQ(choice.name, "show");
  EXPECT_EQ(choice.kept, (StoredPieces{{0, {5}}}));

  // Another address, or the same one under another name with no search: a fresh folder, the
  // old one untouched.
  const auto other = MakeTask("http://h/other/index.m3u8", dir.path(), "");
  choice = ChooseTaskFolder(dir.path() + "/", "show", *other, OtherFolders::kSearch);
  EXPECT_FALSE(choice.resumed);
  EXPECT_EQ(choice.name, "show_2");
  EXPECT_TRUE(choice.kept.empty());
  choice = ChooseTaskFolder(dir.path() + "/", "new", *same, OtherFolders::kIgnore);
  EXPECT_FALSE(choice.resumed);
  EXPECT_EQ(choice.name, "new");
  // An automatic name finds the unfinished folder of the same task.
  choice = ChooseTaskFolder(dir.path() + "/", "20261213080000", *same, OtherFolders::kSearch);
  EXPECT_TRUE(choice.resumed);
  EXPECT_EQ(choice.name, "show");

  // A video beside it: that download is finished, its name taken.
  test::WriteFileBytes(dir.File("show.mp4"), "video");
  choice = ChooseTaskFolder(dir.path() + "/", "show", *same, OtherFolders::kSearch);
  EXPECT_FALSE(choice.resumed);
  EXPECT_EQ(choice.name, "show_2");
  // Unless a merge of this task made it and kept it though its check failed: the task goes on
  // in its folder, not done.
  earlier->taskName = "show";
  ASSERT_TRUE(RecordKeptUnchecked(*earlier));
  choice = ChooseTaskFolder(dir.path() + "/", "show", *same, OtherFolders::kIgnore);
  EXPECT_TRUE(choice.resumed);
  EXPECT_FALSE(choice.merged);
  EXPECT_EQ(choice.name, "show");
  fs::remove(dir.File("show.mp4"));

  // A damaged manifest is no manifest; nor is one of the earlier form, whose folder may hold
  // encrypted pieces as they came.
  const std::string whole = test::ReadFileBytes(dir.File("show/.vantrel-task"));
  for (const std::string& manifest : {std::string("VantrelTask 2\naddress\t"),
                                      "VantrelTask 1" + whole.substr(whole.find('\n'))}) {
    test::WriteFileBytes(dir.File("show/.vantrel-task"), manifest);
    choice = ChooseTaskFolder(dir.path() + "/", "show", *same, OtherFolders::kSearch);
    EXPECT_FALSE(choice.resumed);
    EXPECT_EQ(choice.name, "show_2");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("show/a.ts")), "whole");
}

}  // namespace
}  // namespace vantrel
