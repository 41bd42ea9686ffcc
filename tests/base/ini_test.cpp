/*
 * Tests the settings-file reader and writer on real files. New files get GBK text with CR LF line
 * ends, and hand-made files are parsed tolerantly. Edits keep every other line and its order. The
 * tests also cover deleting keys and sections, the cap on value length, and writes from several
 * threads.
 */
#include "base/ini.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

const std::string kCheckBoxes = "选择框";
const std::string kEditBoxes = "编辑框";
const std::string kAddress = "设置_地址";
const std::string kAutoDownload = "设置_自动";
const std::string kTrue = "真";

TEST(Ini, WritesGbkWithCrLfAndReadsBack) {
  test::TempDir dir;
  const std::string file = dir.File("config.ini");
  // The arguments are UTF-8, the file holds GBK bytes, and reading converts them back.
  ASSERT_TRUE(WriteIniValue(file, kCheckBoxes, kAutoDownload, kTrue));
  ASSERT_TRUE(WriteIniValue(file, kEditBoxes, kAddress, "http://127.0.0.1/a.m3u8"));
  ASSERT_TRUE(WriteIniValue(file, kCheckBoxes, "设置_合并", "假"));
  const std::string expected =
      "[\xD1\xA1\xD4\xF1\xBF\xF2]\r\n"                                  // [选择框]
      "\xC9\xE8\xD6\xC3_\xD7\xD4\xB6\xAF=\xD5\xE6\r\n"                  // 设置_自动=真
      "\xC9\xE8\xD6\xC3_\xBA\xCF\xB2\xA2=\xBC\xD9\r\n"                  // 设置_合并=假
      "[\xB1\xE0\xBC\xAD\xBF\xF2]\r\n"                                  // [编辑框]
      "\xC9\xE8\xD6\xC3_\xB5\xD8\xD6\xB7=http://127.0.0.1/a.m3u8\r\n";  // 设置_地址=
  EXPECT_EQ(test::ReadFileBytes(file), expected);
  EXPECT_EQ(ReadIniValue(file, kCheckBoxes, kAutoDownload, "x"), kTrue);
  EXPECT_EQ(ReadIniValue(file, kEditBoxes, kAddress), "http://127.0.0.1/a.m3u8");
}

TEST(Ini, ReadsFilesMadeElsewhere) {
  test::TempDir dir;
  const std::string file = dir.File("config.ini");
  test::WriteFileBytes(file,
                       "; made by hand\r\n"
                       "  [ Edit ]  \r\n"
                       " Folder = \"/home/user/Videos\" \r\n"
                       "Quoted='x'\r\n"
                       "Half=\"x\r\n"
                       "Empty=\r\n"
                       "NoEquals\r\n"
                       "\r\n"
                       "[Other]\r\n"
                       "Folder=elsewhere");
  struct Case {
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* expected;
  };
  // Names match regardless of case or surrounding spaces. One pair of matching quotes around a
  // value is dropped, but a lone quote stays. An empty value reads as "" rather than the default,
  // and a line without "=" is no key.
  const Case cases[] = {
      {"edit", "FOLDER", "d", "/home/user/Videos"},
      {"Edit", "Quoted", "d", "x"},
      {"Edit", "Half", "d", "\"x"},
      {"Edit", "Empty", "d", ""},
      {"Edit", "NoEquals", "d", "d"},
      {"Edit", "Missing", "d", "d"},
      {"Other", "Folder", "d", "elsewhere"},
      {"Missing", "Folder", "d", "d"},
      {"Edit", "", "d", ""},
      {"", "Folder", "d", ""},
      {"Edit", "  Folder", "d", "/home/user/Videos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadIniValue(file, c.section, c.key, c.defaultValue), c.expected);
  }
  // An empty path gives "" even with a default, while a missing file gives the default; an empty
  // key or section in the cases above likewise gives "".
  EXPECT_EQ(ReadIniValue("", "Edit", "Folder", "d"), "");
  EXPECT_EQ(ReadIniValue(dir.File("missing.ini"), "Edit", "Folder", "d"), "d");
}

TEST(Ini, WriteKeepsOtherLinesAndOrder) {
  test::TempDir dir;
  const std::string file = dir.File("config.ini");
  test::WriteFileBytes(file,
                       "; comment\r\n"
                       "[A]\r\n"
                       "one=1\r\n"
                       "Two=2\r\n"
                       "\r\n"
                       "[B]\r\n"
                       "three=3");
  ASSERT_TRUE(WriteIniValue(file, "a", "two", "22"));  // existing key, its spelling kept
  ASSERT_TRUE(WriteIniValue(file, "A", "four", "4"));  // new key at the end of its section
  ASSERT_TRUE(WriteIniValue(file, "B", "five", "5"));  // section without a final newline
  ASSERT_TRUE(WriteIniValue(file, "C", "six", "6"));   // new section at the end
  // The new key lands after the section's last key, before the blank line that closes it. The
  // unterminated last line gets a CR LF.
  EXPECT_EQ(test::ReadFileBytes(file),
            "; comment\r\n"
            "[A]\r\n"
            "one=1\r\n"
            "Two=22\r\n"
            "four=4\r\n"
            "\r\n"
            "[B]\r\n"
            "three=3\r\n"
            "five=5\r\n"
            "[C]\r\n"
            "six=6\r\n");

  ASSERT_TRUE(WriteIniValue(file, "A", "one", std::nullopt));         // delete a key
  // A missing key deletes the whole section, header and keys together. A section that is absent is
  // no error.
  ASSERT_TRUE(WriteIniValue(file, "B", std::nullopt, std::nullopt));  // delete a section
  ASSERT_TRUE(WriteIniValue(file, "Missing", std::nullopt, std::nullopt));
  EXPECT_EQ(test::ReadFileBytes(file),
            "; comment\r\n"
            "[A]\r\n"
            "Two=22\r\n"
            "four=4\r\n"
            "\r\n"
            "[C]\r\n"
            "six=6\r\n");
}

TEST(Ini, KeepsLfLineEndsOfAnLfFile) {
  test::TempDir dir;
  const std::string file = dir.File("lf.ini");
  // When the file has only LF line ends, an added line also ends in LF.
  test::WriteFileBytes(file, "[A]\nx=1\n");
  ASSERT_TRUE(WriteIniValue(file, "A", "y", "2"));
  EXPECT_EQ(test::ReadFileBytes(file), "[A]\nx=1\ny=2\n");
}

TEST(Ini, AWriteAfterABareCarriageReturnLeavesThatLineAsItWas) {
  // "[b\r" at the end is no header of [B]; a lone LF after it would make it "[b" CR LF, one,
  // and the value written to [B] would then be read from the wrong section.
  test::TempDir dir;
  const std::string file = dir.File("cr.ini");
  test::WriteFileBytes(file, "[A]\nx=1\n[b\r");
  ASSERT_TRUE(WriteIniValue(file, "B", "y", "2"));
  ASSERT_TRUE(WriteIniValue(file, "B", "z", "3"));
  EXPECT_EQ(ReadIniValue(file, "B", "y", "none"), "2");
  EXPECT_EQ(ReadIniValue(file, "B", "z", "none"), "3");
  // The bare-CR line gets a CR LF end of its own, and the new lines after it use the file's LF.
  EXPECT_EQ(test::ReadFileBytes(file), "[A]\nx=1\n[b\r\r\n[B]\ny=2\nz=3\n");
}

TEST(Ini, LongValuesAreCutAtACharacter) {
  test::TempDir dir;
  const std::string file = dir.File("long.ini");
  // 10238 ASCII bytes then a character of two bytes in the file: it would end past byte 10239.
  const std::string value = std::string(10238, 'a') + "啊tail";
  ASSERT_TRUE(WriteIniValue(file, "S", "k", value));
  // The character and everything after it are dropped, not just its second byte.
  EXPECT_EQ(ReadIniValue(file, "S", "k"), std::string(10238, 'a'));
  ASSERT_TRUE(WriteIniValue(file, "S", "k", std::string(20000, 'b')));
  // Plain ASCII fills the cap exactly.
  EXPECT_EQ(ReadIniValue(file, "S", "k").size(), 10239u);
}

TEST(Ini, ConcurrentWritesLoseNothing) {
  test::TempDir dir;
  const std::string file = dir.File("threads.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each add 20 keys to the same file. All 80 must read back, so no write may
    // overwrite another's update.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) {
        WriteIniValue(file, "S", "k" + std::to_string(t) + "_" + std::to_string(k), "v");
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(ReadIniValue(file, "S", "k" + std::to_string(t) + "_" + std::to_string(k)), "v");
    }
  }
}

}  // namespace
}  // namespace vantrel
