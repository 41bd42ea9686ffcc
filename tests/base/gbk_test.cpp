#include "base/gbk.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Gbk, ConvertsBothWays) {
  EXPECT_EQ(ToGbk("下载"), "\xCF\xC2\xD4\xD8");
  EXPECT_EQ(FromGbk("\xCF\xC2\xD4\xD8"), "下载");
  EXPECT_EQ(ToGbk("plain"), "plain");
  EXPECT_EQ(FromGbk(""), "");
}

TEST(Gbk, CharacterOutsideGbkSurvivesTheRoundTrip) {
  // "😀" and "𠀀" are outside GBK; GB18030 gives them four bytes each.
  const std::string name = "视频😀𠀀";
  EXPECT_EQ(ToGbk(name).size(), 4u + 4u + 4u);
  EXPECT_EQ(FromGbk(ToGbk(name)), name);
}

TEST(Gbk, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(FromGbk("a\xFF"
                    "b"),
            "a\uFFFDb");
  EXPECT_EQ(FromGbk("ab\xB0"), "ab\uFFFD");  // a lead byte cut off at the end
  EXPECT_EQ(FromGbk(ToGbk("a\xC3(")), "a\uFFFD(");
}

// The Private Use Area characters this system's GB18030 converter has no form for are lost,
// but each as one character, not one replacement per UTF-8 byte.
TEST(Gbk, AnUnconvertibleCharacterBecomesOneReplacement) {
  for (const char* pua : {"\xEE\x9E\x8D", "\xEE\xA1\xA4"}) {  // U+E78D, U+E864
    SCOPED_TRACE(pua);
    EXPECT_EQ(FromGbk(ToGbk(std::string("a") + pua + "b")), "a\uFFFDb");
  }
  EXPECT_EQ(FromGbk(ToGbk("\xEE\x80\x80")), "\xEE\x80\x80");  // U+E000 keeps its round trip
}

}  // namespace
}  // namespace vantrel
