#include "base/naming.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Naming, TrailingSeparator) {
  EXPECT_EQ(WithTrailingSlash("/home/u/Videos/"), "/home/u/Videos/");
  EXPECT_EQ(WithTrailingSlash("/home/u/Videos"), "/home/u/Videos/");
  EXPECT_EQ(WithTrailingSlash(""), "/");
}

TEST(Naming, ExtensionsAndFileNames) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"/d/key.key", ".key"},    {"/d/key", ""},      {"/d.x/key", ""}, {"/d/a.b.ts", ".ts"},
      {"/d/.hidden", ".hidden"}, {"/d/name.a b", ""}, {"/d/", ""},      {"seg.ts", ".ts"},
      {".m3u8", ".m3u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtensionOfPath(c.path), c.extension);
  }
  EXPECT_EQ(ExtensionOfPath("/视频/片段.ts"), ".ts");
}

}  // namespace
}  // namespace vantrel
