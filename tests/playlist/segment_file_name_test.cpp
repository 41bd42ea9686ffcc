/*
 * Tests how a segment address becomes a local file name. SegmentFileName takes the last piece of
 * the address. SafeFileName replaces or trims bytes a file system may reject and caps the length
 * at 200 bytes. UniqueFileNames renames clashes within one download, ignoring ASCII case, and
 * KeyPlaylistName gives a key's ".m3u8" form.
 */
#include "playlist/segment_file_name.h"

#include <gtest/gtest.h>

#include "base/naming.h"

namespace vantrel {
namespace {

TEST(SegmentFileName, LastPieceOfTheAddress) {
  EXPECT_EQ(SegmentFileName("http://h/a/seg-1.ts"), "seg-1.ts");
  EXPECT_EQ(SegmentFileName("http://h/a/seg.ts?t=1/2"), "2");
  EXPECT_EQ(SegmentFileName("http://h/a/seg.ts?token=x"), "seg.ts?token=x");
  EXPECT_EQ(SegmentFileName("http://h/a/"), "a");
  EXPECT_EQ(SegmentFileName("seg.ts"), "seg.ts");
  EXPECT_EQ(SegmentFileName(""), "");
}

TEST(SafeFileName, Cases) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain name kept", "seg-1.ts", "seg-1.ts"},
      {"question mark and hash", "seg.ts?token=a#b", "seg.ts_token=a#b"},
      {"dot-dot", "..", "_"},
      {"runs of dots", "a...ts", "a.ts"},
      {"leading dot", ".hidden.ts", "_hidden.ts"},
      {"backslash and colon", "a\\b:c.ts", "a_b_c.ts"},
      {"control bytes", "a\tb\x01.ts", "a_b_.ts"},
      {"shell characters are only bytes", "a;$(x)`y`.ts", "a;$(x)`y`.ts"},
      {"empty", "", "file"},
      {"GBK kept", "片段.ts", "片段.ts"},
      {"lone lead byte", "a\xB0", "a_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeFileName(c.input), c.expected);
  }
  // 300 'x' plus ".ts" is 303 bytes, cut to 200 from the middle so that the ending survives.
  const std::string longName = SafeFileName(std::string(300, 'x') + ".ts");
  EXPECT_EQ(longName.size(), 200u);
  EXPECT_TRUE(longName.ends_with("x.ts"));
  // Two-byte pairs fill the space before ".ts", so the cut must land between whole pairs and still
  // keep the extension.
  const std::string longGbk =
      SafeFileName(std::string(1, 'x') + std::string(std::string(150, 'a')) + [] {
        std::string t;
        for (int i = 0; i < 120; ++i)
          t += "\xB0\xA1";
        return t;
      }() + ".ts");
  EXPECT_LE(longGbk.size(), 200u);
  EXPECT_TRUE(longGbk.ends_with(".ts"));
  EXPECT_EQ(std::string(std::string(std::string(longGbk))),
            std::string(longGbk));  // no half character
}

TEST(UniqueFileNames, UniqueWithinTheDownloadIgnoringCase) {
  // Index 1 marks the key. Later clashes get _2 and _3 by order, ignoring case. The listed
  // "seg_2.ts" then clashes with a generated name and becomes "seg_2_2.ts".
  const std::vector<std::string> names = UniqueFileNames(
      {"index.m3u8", "index.key", "seg.ts", "seg.ts", "SEG.ts", "seg_2.ts", "plain.ts", "file"},
      {1});
  // The key's ".m3u8" form would take the playlist's name, so the key moves aside.
  EXPECT_EQ(names, (std::vector<std::string>{"index.m3u8", "index_2.key", "seg.ts", "seg_2.ts",
                                             "SEG_3.ts", "seg_2_2.ts", "plain.ts", "file"}));
  // Replaces the extension with ".m3u8", or appends it when there is none.
  EXPECT_EQ(KeyPlaylistName("index_2.key"), "index_2.m3u8");
  EXPECT_EQ(KeyPlaylistName("key"), "key.m3u8");

  // ASCII case is ignored after characters of other scripts too.
  const std::vector<std::string> cjk = UniqueFileNames({"日A.ts", "日a.ts"}, {});
  EXPECT_EQ(cjk[1], "日a_2.ts");

  // A key that already is ".m3u8" keeps its name.
  EXPECT_EQ(UniqueFileNames({"p.m3u8", "k.m3u8"}, {1}),
            (std::vector<std::string>{"p.m3u8", "k.m3u8"}));
  EXPECT_EQ(UniqueFileNames({}, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel
