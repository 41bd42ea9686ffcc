// The queue's plain parts: pasted lines, names, and the file that keeps the queue.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "download/task_folder.h"
#include "queue/address_lines.h"
#include "queue/download_queue.h"
#include "queue/queue_file.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(AddressLines, NamedUnnamedAndSkippedLines) {
  const AddressLines lines = ReadAddressLines(
      "http://h/a.m3u8\r\n"
      "\n"
      "  第一集\thttps://h/b.m3u8?x=1,2  \n"
      "ep2,HTTP://h/c.m3u8\n"
      "a, b,http://h/d.m3u8\n"
      "# a comment\n"
      "ftp://h/e.m3u8\n"
      "name\tnot an address\n"
      "http://\n"
      "http://h/with space.m3u8\n");
  ASSERT_EQ(lines.addresses.size(), 4u);
  const std::pair<std::string, std::string> expected[] = {
      {"", "http://h/a.m3u8"},
      {"第一集", "https://h/b.m3u8?x=1,2"},
      {"ep2", "HTTP://h/c.m3u8"},
      {"a, b", "http://h/d.m3u8"},
  };
  for (std::size_t i = 0; i < lines.addresses.size(); ++i) {
    EXPECT_EQ(std::string(lines.addresses[i].name), expected[i].first);
    EXPECT_EQ(std::string(lines.addresses[i].address), expected[i].second);
  }
  EXPECT_EQ(lines.skipped, 5u);
}

// A pasted line of 100 KB: "x" then ",http://a" over and over, then " x". The name ends at
// the first comma an address follows, up to the end of the line and without a blank.
TEST(AddressLines, ALineOfManyCommas) {
  std::ifstream file(std::string(VANTREL_FINDINGS_DIR) + "/address-line-commas.bin",
                     std::ios::binary);
  const std::string line{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GT(line.size(), 90000u);
  ASSERT_TRUE(line.ends_with(",http://a x"));
  // The blank before the last "x" leaves no address to the end of the line.
  const AddressLines read = ReadAddressLines(line);
  EXPECT_TRUE(read.addresses.empty());
  EXPECT_EQ(read.skipped, 1u);
  // Without it, everything after the first comma is the address.
  const std::string cut = line.substr(0, line.size() - 2);
  const AddressLines whole = ReadAddressLines(cut);
  ASSERT_EQ(whole.addresses.size(), 1u);
  EXPECT_EQ(whole.addresses[0].address, cut.substr(cut.find(',') + 1));
  // A blank late in the line leaves only the address after it.
  const AddressLines late = ReadAddressLines(cut + " ,http://b/c.m3u8");
  ASSERT_EQ(late.addresses.size(), 1u);
  EXPECT_EQ(late.addresses[0].address, "http://b/c.m3u8");
}

TEST(AddressLines, TextFilesInUtf8OrGbk) {
  EXPECT_EQ(ImportedText("\xEF\xBB\xBF\xE7\xAC\xAC\tx"), "第\tx");
  EXPECT_EQ(ImportedText("\xE7\xAC\xAC"), "第");
  EXPECT_EQ(ImportedText("第一集"), "第一集");  // GBK stays
}

TEST(TaskNames, UniqueInTheQueueAndTheFolder) {
  test::TempDir dir;
  fs::create_directories(dir.File("show"));           // a task folder left there
  test::WriteFileBytes(dir.File("show_2.mp4"), "v");  // a video made before
  DownloadQueue queue;
  queue.Add("show_3", "http://h/1.m3u8");
  const auto taken = [&](std::string_view name) {
    return queue.HasName(name) || NameUsedInFolder(dir.path(), name);
  };
  EXPECT_EQ(UniqueTaskName("show", taken), "show_4");
  EXPECT_EQ(UniqueTaskName("other", taken), "other");
  // Subtitles of a video that is gone would be written over by a new task of the name.
  test::WriteFileBytes(dir.File("talk.zh-Hans.vtt"), "WEBVTT\n");
  test::WriteFileBytes(dir.File("talks.vtt"), "WEBVTT\n");
  EXPECT_EQ(UniqueTaskName("talk", taken), "talk_2");
  EXPECT_EQ(UniqueTaskName("talks", taken), "talks");
  for (const char* bad : {"", ".", "..", "a/b", "/", "tab\there"}) {
    EXPECT_FALSE(IsTaskName(bad)) << bad;
  }
  EXPECT_TRUE(IsTaskName("第 1 集"));
}

TEST(QueueFile, KeepsEveryFieldAndRunningEntriesWaitAgain) {
  DownloadQueue queue;
  QueueEntry& done = queue.Add("第一集", "http://h/1.m3u8");
  done.state = QueueState::kDone;
  done.result = "/v/第一集.mp4";
  done.settings = {"/v/", 8, 3, true, false, true};
  QueueEntry& failed = queue.Add("two", "http://h/2.m3u8");
  failed.state = QueueState::kFailed;
  failed.result = "line\tbreak\r\nin the reason";
  queue.Add("three", "http://h/3.m3u8").state = QueueState::kDownloading;
  queue.Add("four", "http://h/4.m3u8");

  const std::optional<DownloadQueue> read = ParseQueueFile(FormatQueueFile(queue));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Size(), 4u);
  const QueueEntry& first = read->Entries()[0];
  EXPECT_EQ(first.name, "第一集");
  EXPECT_EQ(first.address, "http://h/1.m3u8");
  EXPECT_EQ(first.state, QueueState::kDone);
  EXPECT_EQ(first.result, "/v/第一集.mp4");
  EXPECT_EQ(first.settings.folder, "/v/");
  EXPECT_EQ(first.settings.threads, 8);
  EXPECT_EQ(first.settings.attempts, 3);
  EXPECT_TRUE(first.settings.merge);
  EXPECT_FALSE(first.settings.deletePieces);
  EXPECT_TRUE(first.settings.openFolder);
  EXPECT_EQ(read->Entries()[1].state, QueueState::kFailed);
  EXPECT_EQ(read->Entries()[1].result, "line break  in the reason");
  EXPECT_EQ(read->Entries()[2].state, QueueState::kWaiting);
  EXPECT_EQ(read->Entries()[3].state, QueueState::kWaiting);
}

// Headers from a pasted browser command run with the task after a restart; the file holds
// cookies, so nobody else may read it.
TEST(QueueFile, KeepsRequestHeadersReadableByTheOwnerOnly) {
  DownloadQueue queue;
  // Field texts are UTF-8; the file is GBK, and a text GBK cannot hold (bytes that are not
  // UTF-8, a character outside it) must come back byte for byte all the same.
  const net::HeaderFields headers = {{"Referer", "https://site.example/a\\b"},
                                     {"Cookie", "sid=s3cret; x=\\n"},
                                     {"X-Tabbed", "a\tb"},
                                     {"X-Title", "片名"},
                                     {"X-Raw", "\xff\xfe\\x41"},
                                     {"X-Private", "\xee\x9e\x8d"}};
  queue.Add("guarded", "http://h/1.m3u8").headers = headers;
  queue.Add("open", "http://h/2.m3u8");
  test::TempDir dir;
  const std::string path = dir.File("queue.txt");
  ASSERT_TRUE(SaveQueue(path, queue));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const LoadedQueue read = LoadQueue(path);
  ASSERT_FALSE(read.setAsideAs);
  ASSERT_EQ(read.queue.Size(), 2u);
  EXPECT_EQ(read.queue.Entries()[0].headers, headers);
  EXPECT_TRUE(read.queue.Entries()[1].headers.empty());

  // A file written before entries had headers reads as entries without them.
  const std::optional<DownloadQueue> old =
      ParseQueueFile("VantrelQueue 1\r\nwaiting\tn\thttp://h/1\t/v/\t8\t3\t1\t0\t0\t\r\n");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->Entries()[0].headers.empty());
  // A header item that is no header is damage, not a header.
  EXPECT_FALSE(ParseQueueFile(
      "VantrelQueue 1\r\nwaiting\tn\thttp://h/1\t/v/\t8\t3\t1\t0\t0\t\tno colon\r\n"));
}

TEST(QueueFile, DamagedFilesAreSetAsideNeverRead) {
  const char* damaged[] = {
      "not a queue\r\n",
      "VantrelQueue 1\r\nwaiting\tname\thttp://h/1.m3u8\r\n",                  // too few
      "VantrelQueue 1\r\nbogus\tn\thttp://h/1\t/v/\t8\t3\t1\t0\t0\t\r\n",      // state
      "VantrelQueue 1\r\nwaiting\tn\thttp://h/1\t/v/\tx\t3\t1\t0\t0\t\r\n",    // number
      "VantrelQueue 1\r\nwaiting\tn\thttp://h/1\t/v/\t8\t3\t2\t0\t0\t\r\n",    // flag
      "VantrelQueue 1\r\nwaiting\ta/b\thttp://h/1\t/v/\t8\t3\t1\t0\t0\t\r\n",  // name
      "VantrelQueue 1\r\nwaiting\tn\t\t/v/\t8\t3\t1\t0\t0\t\r\n",              // address
  };
  for (const char* text : damaged) {
    EXPECT_FALSE(ParseQueueFile(text)) << text;
  }
  EXPECT_TRUE(ParseQueueFile(""));

  test::TempDir dir;
  const std::string path = dir.File("queue.txt");
  test::WriteFileBytes(path, damaged[0]);
  const LoadedQueue first = LoadQueue(path);
  test::WriteFileBytes(path, damaged[1]);
  const LoadedQueue second = LoadQueue(path);  // within the same second, most likely
  EXPECT_EQ(first.queue.Size(), 0u);
  ASSERT_TRUE(first.setAsideAs && second.setAsideAs);
  ASSERT_NE(*first.setAsideAs, *second.setAsideAs);
  EXPECT_EQ(test::ReadFileBytes(*first.setAsideAs), damaged[0]);
  EXPECT_EQ(test::ReadFileBytes(*second.setAsideAs), damaged[1]);
  EXPECT_FALSE(fs::exists(path));

  // A missing file is an empty queue, nothing set aside; a saved one reads back.
  const LoadedQueue missing = LoadQueue(path);
  EXPECT_FALSE(missing.setAsideAs);
  DownloadQueue queue;
  queue.Add("a", "http://h/a.m3u8");
  ASSERT_TRUE(SaveQueue(path, queue));
  EXPECT_EQ(LoadQueue(path).queue.Size(), 1u);
}

}  // namespace
}  // namespace vantrel
