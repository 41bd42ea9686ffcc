#include "runtime/encoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "runtime/files.h"
#include "runtime/text.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(Encoding, GbkAndUtf8) {
  EXPECT_EQ(FromUtf8("下载"), "\xCF\xC2\xD4\xD8");
  EXPECT_EQ(ToUtf8("\xCF\xC2\xD4\xD8"), "下载");
  EXPECT_EQ(FromUtf8("plain"), "plain");
  EXPECT_EQ(ToUtf8(""), "");
}

TEST(Encoding, CharacterOutsideGbkSurvivesTheRoundTrip) {
  // "😀" and "𠀀" are outside GBK; GB18030 gives them four bytes each.
  const std::string name = "视频😀𠀀";
  const Text gbk = FromUtf8(name);
  EXPECT_EQ(ToUtf8(gbk), name);
  // Searches still land on character starts within the four-byte forms.
  EXPECT_EQ(FindText(gbk + "0", "0"), TextLength(gbk) + 1);
}

TEST(Encoding, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(ToUtf8("a\xFF"
                   "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf8("ab\xB0"), "ab\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(FromUtf8("a\xC3(")), "a\xEF\xBF\xBD(");
}

// The Private Use Area characters this system's GB18030 converter has no form for are lost,
// but each as one character, not one replacement per UTF-8 byte.
TEST(Encoding, AnUnconvertibleCharacterBecomesOneReplacement) {
  for (const char* pua : {"\xEE\x9E\x8D", "\xEE\xA1\xA4"}) {  // U+E78D, U+E864
    SCOPED_TRACE(pua);
    EXPECT_EQ(ToUtf8(FromUtf8(std::string("a") + pua + "b")),
              "a\xEF\xBF\xBD"
              "b");
  }
  // Other Private Use Area characters keep their round trip.
  EXPECT_EQ(ToUtf8(FromUtf8("\xEE\x80\x80")), "\xEE\x80\x80");  // U+E000
}

TEST(Encoding, FolderNameOutsideGbkWorksOnDisk) {
  test::TempDir dir;
  const Text folder = FromUtf8(dir.path() + "/任务😀");
  ASSERT_EQ(::mkdir(ToUtf8(folder).c_str(), 0755), 0);
  const Text file = folder + "/" + FromUtf8("片段𠀀.ts");
  ASSERT_TRUE(WriteWholeFile(file, {"data"}));
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(test::ReadFileBytes(dir.path() + "/任务😀/片段𠀀.ts"), "data");
  EXPECT_TRUE(RemoveDirectoryTree(folder));
  EXPECT_FALSE(FileExists(folder));
}

TEST(IsUtf8, WellFormedAsRfc3629Says) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xE6\x97\xA5", true},       // 日
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE6\x97", false},          // cut short
      {"\xB0\xA1", false},          // GBK 啊
  };
  for (const auto& [bytes, wellFormed] : cases) {
    EXPECT_EQ(IsUtf8(bytes), wellFormed) << bytes;
  }
}

}  // namespace
}  // namespace vantrel
