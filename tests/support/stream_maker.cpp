/*
 * Makes HLS test streams and media files by running ffmpeg, openssl and ffprobe through
 * RunProgram, then reading or rewriting the files they leave. The plain generators build an ffmpeg
 * command from lavfi test sources and the HLS muxer in VOD mode. The key-rotation and encrypted
 * fMP4 generators first make a clear stream, then encrypt each segment in place and rewrite the
 * playlist with #EXT-X-KEY lines. The subtitled stream adds two renditions to a separate-audio
 * stream: English WebVTT made by ffmpeg and Chinese WebVTT written here against the video's start
 * time. Most probes give -1 or "" when ffprobe fails; ProbeStartSeconds gives 0.
 */
#include "support/stream_maker.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"

namespace vantrel::test {

namespace {

// ffmpeg without questions and with errors only.
std::vector<std::string> QuietFfmpeg() {
  // -nostdin keeps ffmpeg from reading the terminal, and -y overwrites outputs left from an
  // earlier run in the same folder.
  return {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
}

}  // namespace

bool Succeeds(const std::vector<std::string>& arguments) {
  // True only for exit code 0.
  return RunProgram(arguments, {}).exitCode == 0;
}

// Makes two streams with the same default options, the second one encrypted, in plain/ and aes/
// under root. The && skips the encrypted one if the plain one fails.
bool MakePlainAndEncryptedStreams(const std::string& root) {
  std::filesystem::create_directories(root + "/plain");
  std::filesystem::create_directories(root + "/aes");
  StreamOptions encrypted;
  encrypted.encrypted = true;
  return MakeStream(root + "/plain") && MakeStream(root + "/aes", encrypted);
}

bool MakeTone(const std::string& file, double seconds, const std::vector<std::string>& encoding) {
  std::vector<std::string> arguments = QuietFfmpeg();
  // Uses a 440 Hz sine at 48 kHz. std::to_string writes the length with six decimals, so 2.5
  // becomes "2.500000".
  arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                     "-t", std::to_string(seconds)});
  arguments.insert(arguments.end(), encoding.begin(), encoding.end());
  arguments.push_back(file);
  return Succeeds(arguments);
}

bool MakeStream(const std::string& folder, const StreamOptions& options) {
  std::vector<std::string> arguments = QuietFfmpeg();
  // Video and audio come from lavfi test sources, cut to options.seconds. -g sets the number of
  // frames between keyframes, and -hls_list_size 0 with the vod type keeps every segment in the
  // playlist.
  arguments.insert(arguments.end(), {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + options.videoSize + ":rate=10",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=22050",
                                     "-t",
                                     std::to_string(options.seconds),
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-g",
                                     std::to_string(options.keyframeFrames),
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "32k",
                                     "-f",
                                     "hls",
                                     "-hls_time",
                                     std::to_string(options.segmentSeconds),
                                     "-hls_list_size",
                                     "0",
                                     "-hls_playlist_type",
                                     "vod",
                                     "-hls_segment_filename",
                                     folder + "/" + options.segmentPattern});
  if (options.encrypted) {
    // A fixed key and IV: the tests only need a stream that needs its key to play.
    std::ofstream(folder + "/key.key", std::ios::binary) << "0123456789abcdef";
    // The key info file has three lines: the URI written into the playlist, the local path of the
    // key file, and the IV in hex.
    std::ofstream(folder + "/key.info") << options.keyUri << "\n"
                                        << folder << "/key.key\n"
                                        << "00000000000000000000000000000001\n";
    arguments.insert(arguments.end(), {"-hls_key_info_file", folder + "/key.info"});
  }
  if (!options.hlsFlags.empty()) {
    arguments.insert(arguments.end(), {"-hls_flags", options.hlsFlags});
  }
  if (options.fragmented) {
    arguments.insert(arguments.end(),
                     {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"});
  }
  // The playlist path goes last, after all muxer options, because ffmpeg applies options to the
  // output that follows them.
  arguments.push_back(folder + "/" + options.playlistName);
  const bool made = Succeeds(arguments);
  // The key info file is removed whether or not ffmpeg succeeded; key.key stays beside the
  // segments.
  std::remove((folder + "/key.info").c_str());
  return made;
}

namespace {

// The lavfi sources and encoders of the newer streams, then ffmpeg's HLS muxer in VOD mode
// with 1 s segments; the caller adds muxer options, then the playlist path.
std::vector<std::string> ModernHlsArguments(bool video, bool audio,
                                            const std::string& segmentPath) {
  std::vector<std::string> arguments = QuietFfmpeg();
  if (video) {
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"});
  }
  if (audio) {
    arguments.insert(arguments.end(),
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"});
  }
  // -t comes after both inputs, so it limits the output to kModernStreamSeconds.
  arguments.insert(arguments.end(), {"-t", std::to_string(kModernStreamSeconds)});
  if (video) {
    // A keyframe every 10 frames at 10 frames/s: a segment can end every second.
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      "-profile:v", "baseline", "-level", "3.0", "-g", "10"});
  }
  if (audio) {
    arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "32k"});
  }
  arguments.insert(arguments.end(),
                   {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type",
                    "vod", "-hls_segment_filename", segmentPath});
  return arguments;
}

// By default the stream has both video and audio. The playlist is always folder/index.m3u8.
bool MakeModern(const std::string& folder, const std::string& segmentPattern,
                const std::vector<std::string>& muxerOptions, bool video = true,
                bool audio = true) {
  std::vector<std::string> arguments =
      ModernHlsArguments(video, audio, folder + "/" + segmentPattern);
  arguments.insert(arguments.end(), muxerOptions.begin(), muxerOptions.end());
  arguments.push_back(folder + "/index.m3u8");
  return Succeeds(arguments);
}

// Splits on \n and drops one trailing \r, so CR LF and LF playlists give the same lines. A last
// line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// Any non-empty line that does not start with # counts as a segment URI.
bool IsUriLine(const std::string& line) {
  return !line.empty() && line[0] != '#';
}

// Encrypts `file` in place with AES-128-CBC and PKCS#7 padding, as HLS expects.
bool EncryptInPlace(const std::string& file, const std::string& keyHex, const std::string& ivHex) {
  // openssl writes to a side file, and a rename replaces the original only after it succeeds, so a
  // failure leaves the clear file in place. -K and -iv take the raw key and IV in hex.
  const std::string encrypted = file + ".enc";
  if (!Succeeds({"openssl", "enc", "-aes-128-cbc", "-K", keyHex, "-iv", ivHex, "-in", file, "-out",
                 encrypted})) {
    std::remove(encrypted.c_str());
    return false;
  }
  return std::rename(encrypted.c_str(), file.c_str()) == 0;
}

}  // namespace

bool MakeFmp4Stream(const std::string& folder) {
  return MakeModern(folder, "seg-%d.m4s",
                    {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"});
}

bool MakeSingleFileStream(const std::string& folder) {
  return MakeModern(folder, "stream.ts", {"-hls_flags", "single_file"});
}

bool MakeKeyRotationStream(const std::string& folder) {
  struct Key {
    std::string name;
    std::string hex;
    std::string iv;
  };
  const Key keys[2] = {
      {"key1.key", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000001"},
      {"key2.key", "101112131415161718191a1b1c1d1e1f", "00000000000000000000000000000002"}};
  if (!MakeModern(folder, "seg-%d.ts", {})) {
    return false;
  }
  const std::vector<std::string> lines = Lines(ReadFileBytes(folder + "/index.m3u8"));
  // Counts the segments by their URI lines.
  const auto segments = std::count_if(lines.begin(), lines.end(), IsUriLine);
  // At least two segments are needed so that each key encrypts at least one.
  if (segments < 2) {
    return false;
  }
  for (const Key& key : keys) {
    std::string bytes;
    // Turns each pair of hex digits into one byte; for example, "0a" gives byte 10. The result is
    // a 16-byte key file.
    for (std::size_t i = 0; i < key.hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(key.hex.substr(i, 2), nullptr, 16));
    }
    WriteFileBytes(folder + "/" + key.name, bytes);
  }
  // Each key's #EXT-X-KEY goes before the #EXTINF of the first segment it encrypts.
  std::string playlist;
  std::ptrdiff_t extinfs = 0;
  std::ptrdiff_t uris = 0;
  for (const std::string& line : lines) {
    if (line.rfind("#EXTINF", 0) == 0) {
      // With 5 segments, segments / 2 is 2, so the first key line goes before #EXTINF 0 and the
      // second before #EXTINF 2. In the same way, URIs 0 and 1 are encrypted with the first key
      // and URIs 2 to 4 with the second.
      if (extinfs == 0 || extinfs == segments / 2) {
        const Key& key = keys[extinfs == 0 ? 0 : 1];
        playlist += "#EXT-X-KEY:METHOD=AES-128,URI=\"" + key.name + "\",IV=0x" + key.iv + "\n";
      }
      ++extinfs;
    }
    if (IsUriLine(line)) {
      const Key& key = keys[uris < segments / 2 ? 0 : 1];
      // Segment URIs are file names relative to folder.
      if (!EncryptInPlace(folder + "/" + line, key.hex, key.iv)) {
        return false;
      }
      ++uris;
    }
    // Every original line is kept, rewritten with LF endings.
    playlist += line + "\n";
  }
  WriteFileBytes(folder + "/index.m3u8", playlist);
  return true;
}

bool MakeEncryptedFmp4Stream(const std::string& folder, InitEncryption init) {
  const std::string keyHex = "000102030405060708090a0b0c0d0e0f";
  // The IV uses the same hex as the key.
  const std::string ivHex = keyHex;
  if (!MakeFmp4Stream(folder)) {
    return false;
  }
  std::string key;
  // Bytes 0 to 15, which is the value keyHex spells out.
  for (int i = 0; i < 16; ++i) {
    key += static_cast<char>(i);
  }
  WriteFileBytes(folder + "/key.key", key);
  const std::string keyLine = "#EXT-X-KEY:METHOD=AES-128,URI=\"key.key\",IV=0x" + ivHex;
  std::string playlist;
  for (const std::string& line : Lines(ReadFileBytes(folder + "/index.m3u8"))) {
    // kCovered puts the key line before #EXT-X-MAP, so the init segment falls under the key and is
    // encrypted below. kPlain puts it after the map line, leaving init.mp4 clear.
    const bool map = line.rfind("#EXT-X-MAP", 0) == 0;
    if (map && init == InitEncryption::kCovered) {
      playlist += keyLine + "\n";
    }
    playlist += line + "\n";
    if (map && init == InitEncryption::kPlain) {
      playlist += keyLine + "\n";
    }
    if (IsUriLine(line) && !EncryptInPlace(folder + "/" + line, keyHex, ivHex)) {
      return false;
    }
  }
  // With kCovered, the init segment is encrypted with the same key and IV as the media segments.
  if (init == InitEncryption::kCovered && !EncryptInPlace(folder + "/init.mp4", keyHex, ivHex)) {
    return false;
  }
  WriteFileBytes(folder + "/index.m3u8", playlist);
  return true;
}

bool MakeBareNameStream(const std::string& folder) {
  // Segment files are named by their number alone, such as "0" and "1", with no extension.
  return MakeModern(folder, "%d", {});
}

// Makes a video-only rendition under video/ and an audio-only one under audio/, and writes a
// master playlist that joins them through audio group "aud". Errors from create_directories are
// ignored here; a missing folder shows up as an ffmpeg failure.
bool MakeSeparateAudioStream(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder + "/video", error);
  fs::create_directories(folder + "/audio", error);
  if (!MakeModern(folder + "/video", "seg-%d.ts", {}, true, false) ||
      !MakeModern(folder + "/audio", "seg-%d.ts", {}, false, true)) {
    return false;
  }
  WriteFileBytes(folder + "/master.m3u8",
                 "#EXTM3U\n"
                 "#EXT-X-VERSION:3\n"
                 "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
                 "AUTOSELECT=YES,URI=\"audio/index.m3u8\"\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120,"
                 "CODECS=\"avc1.42c01e,mp4a.40.2\",AUDIO=\"aud\"\n"
                 "video/index.m3u8\n");
  return true;
}

// Copies the playlist line by line and puts tagLine right after each #EXTINF line, using that
// line's own ending (CR LF if it had one, otherwise LF). It also adds a newline to a last #EXTINF
// line that lacks one. For example, "#EXTINF:1,\r\nseg.ts\r\n" with tagLine "#X" gives
// "#EXTINF:1,\r\n#X\r\nseg.ts\r\n".
std::string InsertAfterExtinf(const std::string& playlist, const std::string& tagLine) {
  std::string out;
  std::size_t start = 0;
  while (start < playlist.size()) {
    std::size_t end = playlist.find('\n', start);
    end = end == std::string::npos ? playlist.size() : end + 1;
    const std::string line = playlist.substr(start, end - start);
    out += line;
    if (line.rfind("#EXTINF", 0) == 0) {
      const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      if (line.back() != '\n') {
        out += '\n';
      }
      out += tagLine + (crlf ? "\r\n" : "\n");
    }
    start = end;
  }
  return out;
}

namespace {

// Runs a program with its output captured; "" when it could not run or failed.
std::string Output(const std::vector<std::string>& arguments, bool allowFailure = false) {
  // mkstemp creates a uniquely named empty file to receive the output. The descriptor is closed
  // because RunProgram is given the path.
  char path[] = "/tmp/vantrel-probe-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  const RunResult ran = RunProgram(arguments, {.outputFile = path});
  std::ifstream in(path, std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  // With allowFailure, the output comes back even for a non-zero exit, but never when the program
  // did not start.
  return ran.started && (ran.exitCode == 0 || allowFailure) ? output : std::string();
}

}  // namespace

double ProbeDuration(const std::string& file) {
  const std::string output = Output({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                     "-of", "default=noprint_wrappers=1:nokey=1", file});
  // atof reads the leading number; for example, "5.002000\n" gives 5.002.
  return output.empty() ? -1 : std::atof(output.c_str());
}

double ProbePlaylistDuration(const std::string& playlist) {
  // -allowed_extensions ALL lets ffprobe's HLS demuxer open segments whatever their file
  // extension.
  const std::string output =
      Output({"ffprobe", "-v", "error", "-allowed_extensions", "ALL", "-show_entries",
              "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", playlist});
  return output.empty() ? -1 : std::atof(output.c_str());
}

int ProbeVideoHeight(const std::string& file) {
  const std::string output =
      Output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height",
              "-of", "default=noprint_wrappers=1:nokey=1", file});
  return output.empty() ? -1 : std::atoi(output.c_str());
}

std::string ProbeStreamTypes(const std::string& file) {
  return Output({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                 "default=noprint_wrappers=1:nokey=1", file});
}

std::string DecodeErrors(const std::string& file) {
  // Decodes everything to the null muxer and prints only errors, so an empty result means no
  // decoding error was printed; non-zero exits are allowed.
  return Output({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, true);
}

bool MakeAudioPieces(const std::string& folder, double seconds) {
  // Each tone is written as a raw elementary stream in its own format. The && chain stops at the
  // first encoder that fails.
  return MakeTone(folder + "/adts.aac", seconds, {"-c:a", "aac", "-f", "adts"}) &&
         MakeTone(folder + "/audio.ac3", seconds, {"-c:a", "ac3", "-f", "ac3"}) &&
         MakeTone(folder + "/audio.eac3", seconds, {"-c:a", "eac3", "-f", "eac3"}) &&
         MakeTone(folder + "/audio.mp2", seconds, {"-c:a", "mp2", "-f", "mp2"}) &&
         MakeTone(folder + "/audio.mp3", seconds, {"-c:a", "libmp3lame", "-f", "mp3"}) &&
         // The PRIV frame's owner com.apple.streaming.transportStreamTimestamp, 8 bytes.
         MakeTone(folder + "/packed.aac", seconds,
                  {"-c:a", "aac", "-write_id3v2", "1", "-metadata",
                   "id3v2_priv.com.apple.streaming.transportStreamTimestamp="
                   "\\x00\\x00\\x00\\x00\\x00\\x01\\x5f\\x90",
                   "-f", "adts"});
}

}  // namespace vantrel::test

namespace vantrel::test {

// Times are in seconds. The second cue, 1.8 to 3.2, crosses the 2 s and 3 s segment boundaries of
// 1 s segments.
const std::vector<SourceCue> kEnglishCues = {
    {0.5, 1.5, "Hello there"},
    {1.8, 3.2, "Across a boundary"},
    {3.4, 3.8, "Goodbye"},
};

// Only the second cue carries WebVTT settings, which WriteChineseSubtitles appends after its
// times.
const std::vector<SourceCue> kChineseCues = {
    {0.4, 1.6, "你好"},
    {2.2, 3.0, "第二句", "line:0 align:start"},
    {3.1, 3.9, "再见"},
};

namespace {

// "00:00:01.500" (WebVTT) or "00:00:01,500" (SubRip).
std::string CueTime(double seconds, char decimalMark) {
  // Rounds to whole milliseconds, then splits the value into fields. For example, 3725.5 s gives
  // 3725500 ms and "01:02:05.500".
  const long long milliseconds = std::llround(seconds * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", milliseconds / 3600000,
                milliseconds / 60000 % 60, milliseconds / 1000 % 60, decimalMark,
                milliseconds % 1000);
  return text;
}

bool MakeEnglishSubtitles(const std::string& folder) {
  std::string srt;
  for (std::size_t i = 0; i < kEnglishCues.size(); ++i) {
    const SourceCue& cue = kEnglishCues[i];
    // SubRip numbers cues from 1 and puts a comma before the milliseconds.
    srt += std::to_string(i + 1) + "\n" + CueTime(cue.start, ',') + " --> " +
           CueTime(cue.end, ',') + "\n" + cue.text + "\n\n";
  }
  WriteFileBytes(folder + "/en.srt", srt);
  // ffmpeg's HLS muxer writes subtitles only beside a video; the video is thrown away.
  std::vector<std::string> arguments = QuietFfmpeg();
  // -map keeps only the test video and the subtitles. The WebVTT playlist is written under the
  // -hls_subtitle_path name index.m3u8, and the video playlist under cues.m3u8.
  arguments.insert(arguments.end(), {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=160x120:rate=10",
                                     "-i",
                                     folder + "/en.srt",
                                     "-t",
                                     std::to_string(kModernStreamSeconds),
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "1:s",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-g",
                                     "10",
                                     "-c:s",
                                     "webvtt",
                                     "-f",
                                     "hls",
                                     "-hls_time",
                                     "1",
                                     "-hls_list_size",
                                     "0",
                                     "-hls_playlist_type",
                                     "vod",
                                     "-hls_segment_filename",
                                     folder + "/junk-%d.ts",
                                     "-hls_subtitle_path",
                                     folder + "/index.m3u8",
                                     folder + "/cues.m3u8"});
  if (!Succeeds(arguments)) {
    return false;
  }
  std::error_code error;
  // Leaves only the subtitle playlist and its WebVTT segments; removal errors are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("junk-") || name == "cues.m3u8" || name == "en.srt") {
      std::filesystem::remove(entry.path(), error);
    }
  }
  return true;
}

void WriteChineseSubtitles(const std::string& folder, double videoStartSeconds) {
  constexpr double kLocalOffset = 100;
  // MPEG-TS timestamps count 90000 ticks per second, so a 1.4 s start gives 126000.
  const long long startTicks = std::llround(videoStartSeconds * 90000);
  std::string playlist = "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:1\r\n";
  // Writes one 1 s segment for each whole second of kModernStreamSeconds.
  for (int i = 0; i < static_cast<int>(kModernStreamSeconds); ++i) {
    // Each segment maps local time 100 + i s onto the MPEG-TS tick count for the start plus i
    // seconds. Cue times are written 100 s ahead, so they land on the video's clock.
    std::string segment =
        "WEBVTT\r\nX-TIMESTAMP-MAP=MPEGTS:" + std::to_string(startTicks + i * 90000LL) +
        ",LOCAL:" + CueTime(kLocalOffset + i, '.') + "\r\n\r\n";
    for (const SourceCue& cue : kChineseCues) {
      // A cue goes into every segment it overlaps: 2.2 to 3.0 goes only into segment 2, while 0.4
      // to 1.6 goes into segments 0 and 1.
      if (cue.start < i + 1 && cue.end > i) {
        segment += CueTime(cue.start + kLocalOffset, '.') + " --> " +
                   CueTime(cue.end + kLocalOffset, '.') +
                   (cue.settings.empty() ? "" : " " + cue.settings) + "\r\n" + cue.text +
                   "\r\n\r\n";
      }
    }
    const std::string name = "seg-" + std::to_string(i) + ".vtt";
    WriteFileBytes(folder + "/" + name, segment);
    // The whole playlist uses CR LF line endings.
    playlist += "#EXTINF:1.000,\r\n" + name + "\r\n";
  }
  WriteFileBytes(folder + "/index.m3u8", playlist + "#EXT-X-ENDLIST\r\n");
}

}  // namespace

bool MakeSubtitledStream(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder + "/en", error);
  fs::create_directories(folder + "/zh", error);
  // MakeSeparateAudioStream also writes master.m3u8; it is overwritten below with the subtitle
  // groups added.
  if (!MakeSeparateAudioStream(folder) || !MakeEnglishSubtitles(folder + "/en")) {
    return false;
  }
  // The Chinese cues are aligned to the start time ffprobe reports for the video playlist.
  WriteChineseSubtitles(folder + "/zh", ProbeStartSeconds(folder + "/video/index.m3u8"));
  WriteFileBytes(folder + "/master.m3u8",
                 "#EXTM3U\n"
                 "#EXT-X-VERSION:3\n"
                 "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
                 "AUTOSELECT=YES,URI=\"audio/index.m3u8\"\n"
                 "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\","
                 "DEFAULT=YES,AUTOSELECT=YES,URI=\"en/index.m3u8\"\n"
                 "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"中文\",LANGUAGE=\"zh-Hans\","
                 "AUTOSELECT=YES,URI=\"zh/index.m3u8\"\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120,"
                 "CODECS=\"avc1.42c01e,mp4a.40.2\",AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
                 "video/index.m3u8\n");
  return true;
}

// Unlike most probes, a failed run gives 0 here, since atof("") is 0.
double ProbeStartSeconds(const std::string& file) {
  const std::string output = Output({"ffprobe", "-v", "error", "-show_entries", "format=start_time",
                                     "-of", "default=noprint_wrappers=1:nokey=1", file});
  return std::atof(output.c_str());
}

std::string ProbeSubtitleStreams(const std::string& file) {
  return Output({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                 "stream=codec_name:stream_tags=language,handler_name", "-of", "csv=p=0", file});
}

// Lists the packets of subtitle stream `index` as pts, duration and size.
std::string ProbeSubtitleSamples(const std::string& file, int index) {
  const std::string packets =
      Output({"ffprobe", "-v", "error", "-select_streams", "s:" + std::to_string(index),
              "-show_entries", "packet=pts_time,duration_time,size", "-of", "csv=p=0", file});
  // An empty mov_text sample (2 bytes: a text length of 0) fills a gap between cues.
  std::string samples;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string pts;
    std::string duration;
    std::string size;
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    std::getline(fields, size, ',');
    // Samples of 2 bytes or fewer are skipped as gap fillers. Each kept sample becomes "start end"
    // with three decimals; for example, pts 0.5 and duration 1.0 give "0.500 1.500".
    if (std::atoi(size.c_str()) > 2) {
      char text[64];
      std::snprintf(text, sizeof text, "%.3f %.3f\n", std::atof(pts.c_str()),
                    std::atof(pts.c_str()) + std::atof(duration.c_str()));
      samples += text;
    }
  }
  return samples;
}

}  // namespace vantrel::test
