#include "playlist/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vantrel {
namespace {

TEST(ResolveUrl, ReferencesAgainstAPlaylistAddress) {
  const std::string base = "http://127.0.0.1:8080/a/b/list.m3u8?token=x/y";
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
  EXPECT_EQ(ResolveUrl(base, "片.ts"), "http://127.0.0.1:8080/a/b/%e7%89%87.ts");
  EXPECT_EQ(ResolveUrl("not an address", "x.ts"), "");
}

// RFC 3986 section 5.4, its examples against its base.
TEST(ResolveUrl, Rfc3986Examples) {
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      // Section 6.2.3: an empty http path is "/".
      {"//g", "http://g/"},
      // Nothing to fetch: another scheme, the playlist itself, an http address without a host
      // (RFC 9110 section 4.2.1) where section 5.4.2 gives "http:g".
      {"g:h", ""},
      {"", ""},
      {"http:g", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveUrl(base, c.reference), c.expected);
  }
}

// The forms task manifests hold, which an interrupted download needs to find again.
TEST(ResolveUrl, StoredForms) {
  const std::string base = "http://127.0.0.1:8080/a/b/list.m3u8?token=x/y";
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      // The leading dots climb, and the rest joins where they lead with one "/" at most (a real
      // playlist lists ".//entire6.ts").
      {".//entire6.ts", "http://127.0.0.1:8080/a/b/entire6.ts"},
      {"./?q", "http://127.0.0.1:8080/a/b?q"},
      {"key.bin?name=a b", "http://127.0.0.1:8080/a/b/key.bin?name=a+b"},
      {"?", "http://127.0.0.1:8080/a/b/list.m3u8"},
      {"http://h/a b.ts", "http://h/a b.ts"},
      {"http://h/%7E/x", "http://h/%7E/x"},
      {"http://u:p@h:080/x", "http://u:p@h:80/x"},
      {"https://h:443/x", "https://h:443/x"},
      {"http://h:/x", "http://h/x"},
      {"http:/h/x", "http://h/x"},
      {"http:////h/x", ""},
      {"http://0x7f.1/x", "http://127.0.0.1/x"},
      {"http://017.1/x", "http://15.0.0.1/x"},
      {"http://%2531/x", "http://%2531/x"},
      {"http://a b/x", ""},
      {"//[0:0::1]:8/x", "http://[::1]:8/x"},
      {"http://[::A]/x", "http://[::A]/x"},
      {"http://[fe80::1%eth0]/x", "http://[fe80::1%25eth0]/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveUrl(base, c.reference), c.expected);
  }
}

// Where the stored form was unsound, RFC 3986 decides.
TEST(ResolveUrl, WhereTheOldFormWasUnsound) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view base;
    std::string_view reference;
    const char* expected;
  };
  const Case cases[] = {
      // Section 5.2.2: the base's fragment takes no part.
      {"http://h/a/list.m3u8#t/1", "x.ts", "http://h/a/x.ts"},
      {"http://h/a/list.m3u8#t", "?q", "http://h/a/list.m3u8?q"},
      // Section 2: a NUL is no URI character; it is refused, not taken as the end.
      {"http://h/list.m3u8", "seg\0.ts"sv, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected);
  }
}

// A playlist file handed over from this machine: its whole web addresses are fetched, nothing
// relative to it, and never another local file.
TEST(ResolveUrl, AgainstALocalPlaylistFile) {
  const std::string_view base = "file:///home/u/saved%20copy.m3u8";
  EXPECT_TRUE(IsLocalPlaylistAddress(base));
  EXPECT_FALSE(IsLocalPlaylistAddress("file://host/a.m3u8"));
  EXPECT_FALSE(IsLocalPlaylistAddress("file:///a b.m3u8"));
  EXPECT_EQ(ResolveUrl(base, "HTTP://h/a/../s.ts"), "http://h/s.ts");
  EXPECT_EQ(ResolveUrl(base, "s.ts"), "");
  EXPECT_EQ(ResolveUrl(base, "/etc/passwd"), "");
  EXPECT_EQ(ResolveUrl(base, "file:///etc/passwd"), "");
  EXPECT_EQ(ResolveUrl("http://h/list.m3u8", "file:///etc/passwd"), "");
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
