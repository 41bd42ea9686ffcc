#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "playlist/hls_playlist.h"

namespace vantrel {
namespace {

// What reading one playlist of the corpus gives, from an independent reading of the file
// after RFC 8216 (tests/playlist/corpus_reading.py). A master row leaves the media fields at
// 0, "", -1 and false; a media row leaves the master fields at 0 and "".
struct CorpusCase {
  const char* file;
  bool master;  // lists variants
  // master playlists:
  int variants;                  // #EXT-X-STREAM-INF entries
  const char* lastVariant;       // URI of the last variant as written
  const char* lastVariantAudio;  // its AUDIO group, "" when none
  int renditions;                // #EXT-X-MEDIA entries
  // media playlists:
  int segments;
  const char* firstSegment;  // URI as written
  const char* lastSegment;
  long long firstRangeLength;  // -1 when the first segment has no byte range
  long long firstRangeOffset;
  long long lastRangeOffset;   // -1 when the last segment has no byte range
  int keys;                    // distinct key lines in effect for some segment
  const char* firstKeyMethod;  // of the first segment's key, "" when clear
  int inits;                   // distinct init sections in effect for some segment
  bool endList;
  long long mediaSequence;
};

#include "corpus_table.inc"

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlaylistCorpus, EveryRealPlaylistHasARow) {
  const std::filesystem::path folder = VANTREL_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files += entry.path().extension() == ".m3u8";
  }
  EXPECT_EQ(files, std::size(kCorpus)) << "a playlist of the corpus has no row in the table";
  for (const CorpusCase& c : kCorpus) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / c.file)) << c.file;
  }
}

TEST(PlaylistCorpus, EveryRealPlaylistReadsAsTabled) {
  const std::filesystem::path folder = VANTREL_CORPUS_DIR;
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    const std::string text = ReadBytes(folder / c.file);
    ASSERT_EQ(IsMasterPlaylist(text), c.master);

    if (c.master) {
      const MasterPlaylist m = ReadMasterPlaylist(text);
      EXPECT_EQ(m.variants.size(), static_cast<std::size_t>(c.variants));
      EXPECT_EQ(m.renditions.size(), static_cast<std::size_t>(c.renditions));
      if (!m.variants.empty()) {
        EXPECT_EQ(m.variants.back().uri, c.lastVariant);
        EXPECT_EQ(m.variants.back().audioGroup, c.lastVariantAudio);
      }
      continue;
    }

    const MediaPlaylist p = ReadMediaPlaylist(text);
    EXPECT_EQ(p.segments.size(), static_cast<std::size_t>(c.segments));
    EXPECT_EQ(p.keys.size(), static_cast<std::size_t>(c.keys));
    EXPECT_EQ(p.inits.size(), static_cast<std::size_t>(c.inits));
    EXPECT_EQ(p.endList, c.endList);
    EXPECT_EQ(p.mediaSequence, c.mediaSequence);
    if (p.segments.empty() || c.segments == 0) {
      continue;
    }

    const MediaSegment& first = p.segments.front();
    const MediaSegment& last = p.segments.back();
    EXPECT_EQ(first.uri, c.firstSegment);
    EXPECT_EQ(last.uri, c.lastSegment);

    EXPECT_EQ(first.byteRange.has_value(), c.firstRangeLength >= 0);
    if (first.byteRange && c.firstRangeLength >= 0) {
      EXPECT_EQ(first.byteRange->length, c.firstRangeLength);
      EXPECT_EQ(first.byteRange->offset, c.firstRangeOffset);
    }
    EXPECT_EQ(last.byteRange.has_value(), c.lastRangeOffset >= 0);
    if (last.byteRange && c.lastRangeOffset >= 0) {
      EXPECT_EQ(last.byteRange->offset, c.lastRangeOffset);
    }

    const std::string firstKeyMethod = c.firstKeyMethod;
    EXPECT_EQ(first.key.has_value(), !firstKeyMethod.empty());
    if (first.key && !firstKeyMethod.empty()) {
      ASSERT_LT(*first.key, p.keys.size());
      EXPECT_EQ(p.keys[*first.key].method, firstKeyMethod);
    }
  }
}

}  // namespace
}  // namespace vantrel
