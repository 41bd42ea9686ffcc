// The stream makers give what they claim, with ffmpeg and ffprobe as the judges: each stream,
// served by the local test server, is read over HTTP by ffmpeg into one MP4 that must hold a
// video and an audio stream of the source's length and decode cleanly. The server's byte ranges
// are checked against the file on disk.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel::test {
namespace {

// One row of the parameterized test below: `make` writes the stream into a fresh folder, `entry`
// and every name in `files` are relative to that folder, and each `playlistHolds` string must
// appear verbatim in the entry playlist, so their "\n" line ends require the maker to write LF
// lines.
struct Maker {
  const char* name;
  bool (*make)(const std::string& folder);
  const char* entry;                           // the playlist ffmpeg opens
  std::vector<std::string> playlistHolds;      // text the entry playlist must contain
  std::vector<std::string> files;              // files the maker must have written
  // Inserted ahead of "-i" in the ffmpeg command, so they apply to reading the entry; most rows
  // leave them empty.
  std::vector<std::string> inputOptions = {};  // ffmpeg's options for reading the entry
};

// Test names and failure messages show the maker by its name.
void PrintTo(const Maker& maker, std::ostream* out) {
  *out << maker.name;
}

// The fMP4 stream with a tag between each #EXTINF and its URI, so ffmpeg must step over a tag in
// that position to reach the segment names.
bool Fmp4WithBitrateTags(const std::string& folder) {
  if (!MakeFmp4Stream(folder)) {
    return false;
  }
  const std::string playlist = folder + "/index.m3u8";
  WriteFileBytes(playlist, InsertAfterExtinf(ReadFileBytes(playlist), "#EXT-X-BITRATE:800"));
  return true;
}

// With 4 segments of 1 s, the last segment is number 3. In the key_rotation row, "key2.key" must
// follow seg-1.ts, so the second half starts at seg-2.ts.
const Maker kMakers[] = {
    {"fmp4",
     MakeFmp4Stream,
     "index.m3u8",
     {"#EXT-X-MAP:URI=\"init.mp4\"\n", "\nseg-3.m4s\n"},
     {"init.mp4", "seg-0.m4s", "seg-3.m4s"}},
    {"single_file",
     MakeSingleFileStream,
     "index.m3u8",
     {",\n#EXT-X-BYTERANGE:", "@0\nstream.ts\n"},
     {"stream.ts"}},
    {"key_rotation",
     MakeKeyRotationStream,
     "index.m3u8",
     {"#EXT-X-KEY:METHOD=AES-128,URI=\"key1.key\",IV=0x00000000000000000000000000000001\n"
      "#EXTINF:",
      "\nseg-1.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"key2.key\",IV=0x00000000000000000000000000000002\n"
      "#EXTINF:",
      "\nseg-3.ts\n#EXT-X-ENDLIST"},
     {"key1.key", "key2.key", "seg-0.ts", "seg-3.ts"}},
    // ffmpeg's HLS reader refuses segment addresses without a known extension unless told
    // not to be picky about them.
    {"bare_names",
     MakeBareNameStream,
     "index.m3u8",
     {",\n0\n#EXTINF:", ",\n1\n#EXTINF:"},
     {"0", "3"},
     {"-extension_picky", "0"}},
    {"separate_audio",
     MakeSeparateAudioStream,
     "master.m3u8",
     {"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,AUTOSELECT=YES,"
      "URI=\"audio/index.m3u8\"\n",
      ",AUDIO=\"aud\"\nvideo/index.m3u8\n"},
     {"video/index.m3u8", "video/seg-0.ts", "audio/index.m3u8", "audio/seg-0.ts"}},
    {"tag_after_extinf",
     Fmp4WithBitrateTags,
     "index.m3u8",
     {",\n#EXT-X-BITRATE:800\nseg-0.m4s\n", ",\n#EXT-X-BITRATE:800\nseg-3.m4s\n"},
     {"init.mp4"}},
};

class StreamMakerTest : public ::testing::TestWithParam<Maker> {};

TEST_P(StreamMakerTest, FfmpegReadsTheServedStreamWhole) {
  const Maker& maker = GetParam();
  TempDir root;
  // The server's root is `root`, not `folder`, so the entry is served at "/stream/<entry>".
  const std::string folder = root.File("stream");
  std::filesystem::create_directories(folder);
  // Asserted rather than expected, because every later check reads files this call writes.
  ASSERT_TRUE(maker.make(folder));
  const std::string playlist = ReadFileBytes(folder + "/" + maker.entry);
  for (const std::string& text : maker.playlistHolds) {
    EXPECT_NE(playlist.find(text), std::string::npos) << text << "\nnot in\n" << playlist;
  }
  for (const std::string& file : maker.files) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + file)) << file;
  }

  LocalServer server({.root = root.path()});
  ASSERT_TRUE(server.ok());
  const std::string out = root.File("out.mp4");
  // -nostdin keeps ffmpeg from reading the terminal, "-v error" limits its output to errors, and
  // -y lets it overwrite out.mp4.
  std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  arguments.insert(arguments.end(), maker.inputOptions.begin(), maker.inputOptions.end());
  // Both maps are required, so a stream missing video or audio fails here. "-c copy" only remuxes,
  // so DecodeErrors then judges the served packets themselves.
  arguments.insert(arguments.end(), {"-i", server.Url("/stream/" + std::string(maker.entry)),
                                     "-map", "0:v", "-map", "0:a", "-c", "copy", out});
  ASSERT_EQ(RunProgram(arguments, {}).exitCode, 0);

  EXPECT_EQ(ProbeStreamTypes(out), "video\naudio\n");
  // A duration of 3.5 to 4.5 s passes; a lost or doubled segment moves it by about 1 s.
  EXPECT_NEAR(ProbeDuration(out), kModernStreamSeconds, 0.5);
  EXPECT_EQ(DecodeErrors(out), "");
}

// The test name is taken from `name` and must be a valid identifier, which is why the names use
// underscores (e.g. ".../single_file").
INSTANTIATE_TEST_SUITE_P(Makers, StreamMakerTest, ::testing::ValuesIn(kMakers),
                         [](const auto& row) { return std::string(row.param.name); });

// One HTTP/1.1 request on its own connection; the whole answer, header block and body.
std::string Get(int port, const std::string& path, const std::string& range) {
  // A plain loopback TCP client; the port is given in host order and converted with htons.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" makes the server end the connection after its answer, which is what lets
    // the recv loop below reach 0 and stop.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!range.empty()) {
      request += "Range: " + range + "\r\n";
    }
    request += "\r\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
    // partial send is treated like a failed one and leaves the answer empty.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      // Reads until the peer closes (0) or an error (-1).
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(fd);
  return answer;
}

struct Answer {
  std::string statusLine;
  std::string headers;  // "\r\n"-separated header lines
  std::string body;
};

// If there is no blank line, all three fields come back empty. The header length of headerEnd -
// lineEnd keeps the last header's "\r\n": for "HTTP/1.1 200 OK\r\nA: b\r\n\r\nX", headers is "A:
// b\r\n". That is why every lookup below can end with "\r\n".
Answer Split(const std::string& answer) {
  const std::size_t lineEnd = answer.find("\r\n");
  const std::size_t headerEnd = answer.find("\r\n\r\n");
  if (lineEnd == std::string::npos || headerEnd == std::string::npos) {
    return {};
  }
  return {answer.substr(0, lineEnd), answer.substr(lineEnd + 2, headerEnd - lineEnd),
          answer.substr(headerEnd + 4)};
}

TEST(StaticFileRanges, SingleFileStreamPartsComeBackAsAsked) {
  TempDir root;
  ASSERT_TRUE(MakeSingleFileStream(root.path()));
  const std::string file = ReadFileBytes(root.File("stream.ts"));
  const std::size_t size = file.size();
  ASSERT_GT(size, 1000u);
  // Ends each expected Content-Range, which pins both the full length and the line end.
  const std::string total = "/" + std::to_string(size) + "\r\n";
  LocalServer server({.root = root.path()});
  ASSERT_TRUE(server.ok());

  // The second segment, as the playlist's second #EXT-X-BYTERANGE gives it.
  const std::string playlist = ReadFileBytes(root.File("index.m3u8"));
  const std::string tag = "#EXT-X-BYTERANGE:";
  // The search starts one past the first tag, so it finds the second.
  const std::size_t second = playlist.find(tag, playlist.find(tag) + 1);
  ASSERT_NE(second, std::string::npos);
  // stoul stops at '@', so "#EXT-X-BYTERANGE:564@1128" gives length 564 and offset 1128.
  const std::size_t length = std::stoul(playlist.substr(second + tag.size()));
  const std::size_t offset = std::stoul(playlist.substr(playlist.find('@', second) + 1));
  // HTTP ranges are inclusive: 564 bytes at 1128 are "bytes=1128-1691".
  const std::string last = std::to_string(offset + length - 1);
  Answer part =
      Split(Get(server.port(), "/stream.ts", "bytes=" + std::to_string(offset) + "-" + last));
  EXPECT_EQ(part.statusLine, "HTTP/1.1 206 Partial Content");
  EXPECT_NE(
      part.headers.find("Content-Range: bytes " + std::to_string(offset) + "-" + last + total),
      std::string::npos)
      << part.headers;
  EXPECT_NE(part.headers.find("Content-Length: " + std::to_string(length) + "\r\n"),
            std::string::npos);
  // Compared with == so that a failure does not print binary bodies.
  EXPECT_TRUE(part.body == file.substr(offset, length));

  // An open-ended range: the last 10 bytes, reported as size-10 to size-1.
  Answer from = Split(Get(server.port(), "/stream.ts", "bytes=" + std::to_string(size - 10) + "-"));
  EXPECT_EQ(from.statusLine, "HTTP/1.1 206 Partial Content");
  EXPECT_NE(from.headers.find("Content-Range: bytes " + std::to_string(size - 10) + "-" +
                              std::to_string(size - 1) + total),
            std::string::npos);
  EXPECT_TRUE(from.body == file.substr(size - 10));

  // A suffix range: the last 188 bytes, one TS packet. The size was asserted to be over 1000, so
  // it is that many.
  Answer suffix = Split(Get(server.port(), "/stream.ts", "bytes=-188"));
  EXPECT_EQ(suffix.statusLine, "HTTP/1.1 206 Partial Content");
  EXPECT_NE(suffix.headers.find("Content-Length: 188\r\n"), std::string::npos);
  EXPECT_TRUE(suffix.body == file.substr(size - 188));

  // A first byte at `size` lies past the end, so the server answers 416 and gives only the total
  // length.
  Answer past = Split(Get(server.port(), "/stream.ts", "bytes=" + std::to_string(size) + "-"));
  EXPECT_EQ(past.statusLine, "HTTP/1.1 416 Requested Range Not Satisfiable");
  EXPECT_NE(past.headers.find("Content-Range: bytes */" + std::to_string(size) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(past.body, "");

  // An empty range sends no Range header, so the whole file comes back with 200.
  Answer whole = Split(Get(server.port(), "/stream.ts", ""));
  EXPECT_EQ(whole.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(whole.headers.find("Content-Range"), std::string::npos);
  EXPECT_TRUE(whole.body == file);

  // Counts the five Gets above.
  EXPECT_EQ(server.RequestCount("/stream.ts"), 5);
}

}  // namespace
}  // namespace vantrel::test
