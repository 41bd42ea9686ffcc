#include "playlist/url.h"

#include <gtest/gtest.h>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

TEST(ResolveUrl, ReferencesAgainstAPlaylistAddress) {
  const Text base = "http://127.0.0.1:8080/a/b/list.m3u8?token=x/y";
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"seg-1.ts", "http://127.0.0.1:8080/a/b/seg-1.ts"},
      {"/root.ts", "http://127.0.0.1:8080/root.ts"},
      {"../up.ts", "http://127.0.0.1:8080/a/up.ts"},
      {"../../../above-root.ts", "http://127.0.0.1:8080/above-root.ts"},
      {"./here.ts", "http://127.0.0.1:8080/a/b/here.ts"},
      {"//cdn.example/x.ts", "http://cdn.example/x.ts"},
      {"key.bin?x=1&y=2", "http://127.0.0.1:8080/a/b/key.bin?x=1&y=2"},
      {"?part=2", "http://127.0.0.1:8080/a/b/list.m3u8?part=2"},
      {"#t=1", "http://127.0.0.1:8080/a/b/list.m3u8?token=x/y#t=1"},
      {"https://other/z.ts", "https://other/z.ts"},
      {"HTTP://Other/A/../b.ts", "http://Other/b.ts"},
      {"seg 1.ts", "http://127.0.0.1:8080/a/b/seg%201.ts"},
      {"", ""},
      {"seg.ts\r", ""},
      // RFC 3986 3.1: a scheme starts with a letter, so these are relative paths (4.2).
      {".:/s", "http://127.0.0.1:8080/a/b/.:/s"},
      {"1a:b.ts", "http://127.0.0.1:8080/a/b/1a:b.ts"},
      // A percent-encoded host is the IPv4 number it decodes to, so the result resolves to
      // itself.
      {"http://%31/m.ts", "http://0.0.0.1/m.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveUrl(base, c.reference), c.expected);
  }
  // A GBK name goes out as UTF-8, percent-encoded.
  EXPECT_EQ(ResolveUrl(base, FromUtf8("片.ts")), "http://127.0.0.1:8080/a/b/%e7%89%87.ts");
  EXPECT_EQ(ResolveUrl("not an address", "x.ts"), "");
}

TEST(IsPlaylistAddress, Cases) {
  struct Case {
    const char* address;
    bool expected;
  };
  const Case cases[] = {
      {"http://h/a.m3u8", true},
      {"HTTPS://H/A.M3U8?x=1", true},
      {"see http://h/a.m3u8", true},
      {"httpm3u8", false},
      {"m3u8 then http://h/a", false},
      {"http://h/a.mp4", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsPlaylistAddress(c.address), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
