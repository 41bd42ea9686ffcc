#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "playlist/resolve_playlist.h"
#include "runtime/encoding.h"
#include "support/local_server.h"

namespace vantrel {
namespace {

// What reading one playlist of the corpus gives. For a master playlist, `variant` is the
// address of the second request ("LOCAL/" stands for the local server's folder of the corpus;
// addresses of other hosts are never fetched) and the result is -1, since no variant is
// served; for a media playlist, the segment count, the first and last segment lines and the
// key URI.
struct CorpusCase {
  const char* file;
  int result;
  const char* variant;
  const char* firstSegment;
  const char* lastSegment;
  const char* keyUri;
};

#include "corpus_table.inc"

TEST(PlaylistCorpus, EveryRealPlaylistResolvesAsTabled) {
  const std::filesystem::path folder = VANTREL_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  test::LocalServer server({.root = folder.string()});
  ASSERT_TRUE(server.ok());
  const std::string local = server.Url("/");

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files += entry.path().extension() == ".m3u8";
  }
  EXPECT_EQ(files, std::size(kCorpus)) << "a playlist of the corpus has no row in the table";

  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> fetched;
    std::vector<std::string> log;
    const FetchFunction fetch = [&](std::string_view address) {
      fetched.push_back(ToUtf8(address));
      // Only the local server is ever asked.
      return fetched.back().starts_with(local) ? HttpRequest(Text(address)) : Bytes{};
    };
    const ResolvedPlaylist r =
        ResolvePlaylist(FromUtf8(local + c.file), /*emptyAnswerRetries=*/0, fetch,
                        [&](std::string_view line) { log.push_back(ToUtf8(line)); });

    EXPECT_EQ(r.result, c.result);
    std::string variant = fetched.size() > 1 ? fetched[1] : "";
    if (variant.starts_with(local)) {
      variant = "LOCAL/" + variant.substr(local.size());
    }
    EXPECT_EQ(variant, c.variant);
    EXPECT_EQ(log.back(), c.result >= 0 ? "M3U8地址解析成功" : "地址无效，请更换地址");
    if (c.result > 0) {
      EXPECT_EQ(ToUtf8(r.segmentLines.front()), c.firstSegment);
      EXPECT_EQ(ToUtf8(r.segmentLines.back()), c.lastSegment);
    }
    EXPECT_EQ(ToUtf8(r.keyUri), c.keyUri);
  }
}

}  // namespace
}  // namespace vantrel
