#pragma once

// Real HLS streams made by ffmpeg's HLS muxer for the tests: H.264 video and AAC audio in
// MPEG-TS segments, optionally encrypted with AES-128, and the forms of newer streams (fMP4
// segments, one file with byte ranges, rotating keys, segment names without extension, audio
// as a separate rendition).

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"

namespace vantrel::test {

struct StreamOptions {
  double seconds = 3;
  double segmentSeconds = 1;
  bool encrypted = false;
  std::string keyUri = "key.key";  // as the playlist names it, when encrypted
  std::string playlistName = "index.m3u8";
  std::string segmentPattern = "seg-%d.ts";
  int keyframeFrames = 10;  // frames from one keyframe to the next, at 10 frames a second
  std::string hlsFlags{};   // ffmpeg's -hls_flags, e.g. "round_durations"
  // fMP4 segments behind the init section "init.mp4" (give a segmentPattern in ".m4s").
  bool fragmented = false;
  std::string videoSize = "160x120";  // width x height of the test picture
};

// A body that passes for a transport stream (each 188-byte packet starts with the sync byte
// 0x47), `size` bytes long, with `tag` after the first sync byte so that bodies differ.
inline std::string TsBody(const std::string& tag, std::size_t size = 188) {
  std::string body(size, '\xFF');
  for (std::size_t at = 0; at < size; at += 188) {
    body[at] = '\x47';
  }
  body.replace(1, std::min(tag.size(), size > 188 ? std::size_t{187} : size - 1), tag);
  return body;
}

// Writes the playlist, its segments and (when encrypted) the key file "key.key" into
// `folder`. False when ffmpeg failed.
bool MakeStream(const std::string& folder, const StreamOptions& options = {});

// The two streams most tests start from, in `root`: "plain/" and "aes/" (AES-128, its key
// "key.key" beside it), each as MakeStream's defaults make them. False when ffmpeg failed.
bool MakePlainAndEncryptedStreams(const std::string& root);

// `seconds` of a 440 Hz tone at 48 kHz, encoded and muxed as `encoding` says (e.g. "-c:a",
// "ac3", "-f", "ac3"), into `file`. False when ffmpeg failed.
bool MakeTone(const std::string& file, double seconds, const std::vector<std::string>& encoding);

// The raw audio an HLS segment may be, `seconds` of the tone each, in `folder`: adts.aac,
// packed.aac (ADTS behind an ID3 tag holding the segment's timestamp, as HLS packed audio has
// it), audio.ac3, audio.eac3, audio.mp2 and audio.mp3. False when ffmpeg failed.
bool MakeAudioPieces(const std::string& folder, double seconds);

// Runs a program (ffmpeg, openssl) to its end; true when it ran and exited with 0.
bool Succeeds(const std::vector<std::string>& arguments);

// The makers below each write one real stream into `folder` (which must exist):
// kModernStreamSeconds of H.264 video (160x120, 10 frames/s, yuv420p, Constrained Baseline
// level 3.0: "avc1.42c01e") and AAC-LC audio ("mp4a.40.2", 22050 Hz), cut into segments of
// 1 s with a keyframe every second, so 4 segments (an audio-only playlist may end with a short
// fifth one). Media playlists are VOD, end with #EXT-X-ENDLIST and name their files relative
// to themselves. Each returns false when ffmpeg (or openssl) failed.
inline constexpr double kModernStreamSeconds = 4;

// fMP4 (CMAF) segments: "index.m3u8" with #EXT-X-MAP:URI="init.mp4" before the first
// #EXTINF, the init section "init.mp4", and segments "seg-0.m4s", "seg-1.m4s", ...
bool MakeFmp4Stream(const std::string& folder);

// The whole stream in the one MPEG-TS file "stream.ts": "index.m3u8" has, for every segment,
// "#EXTINF:<seconds>," then "#EXT-X-BYTERANGE:<length>@<offset>" then "stream.ts".
bool MakeSingleFileStream(const std::string& folder);

// MPEG-TS segments "seg-0.ts", "seg-1.ts", ...: the first half encrypted (AES-128-CBC, PKCS#7
// padding) with "key1.key", the second half with "key2.key" (16 raw bytes each). "index.m3u8"
// has before the first segment's #EXTINF
//   #EXT-X-KEY:METHOD=AES-128,URI="key1.key",IV=0x00000000000000000000000000000001
// and before the #EXTINF of the first segment of the second half
//   #EXT-X-KEY:METHOD=AES-128,URI="key2.key",IV=0x00000000000000000000000000000002
// Key 1 is the bytes 00 01 02 ... 0f, key 2 the bytes 10 11 12 ... 1f.
bool MakeKeyRotationStream(const std::string& folder);

// The fMP4 stream of MakeFmp4Stream with every segment encrypted (AES-128-CBC, PKCS#7) with
// "key.key" (the bytes 00 01 02 ... 0f) and IV 0x000102030405060708090a0b0c0d0e0f, which
// ffmpeg's own muxer cannot write. With InitEncryption::kCovered the
//   #EXT-X-KEY:METHOD=AES-128,URI="key.key",IV=0x000102030405060708090a0b0c0d0e0f
// line stands before the #EXT-X-MAP and "init.mp4" is encrypted too (RFC 8216 4.3.2.5); with
// kPlain it stands after the map and the init section stays plain.
enum class InitEncryption { kCovered, kPlain };
bool MakeEncryptedFmp4Stream(const std::string& folder, InitEncryption init);

// MPEG-TS segments named without extension, "0", "1", "2", ..., beside "index.m3u8", whose
// segment lines are just those names ("0", "1", ...).
bool MakeBareNameStream(const std::string& folder);

// A master playlist "master.m3u8" whose one variant is video only, with the audio as a separate
// rendition (each tag is one line in the file, wrapped here):
//   #EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="English",DEFAULT=YES,AUTOSELECT=YES,
//       URI="audio/index.m3u8"
//   #EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120,CODECS="avc1.42c01e,mp4a.40.2",
//       AUDIO="aud"
//   video/index.m3u8
// "video/index.m3u8" with "video/seg-0.ts", ... (no audio) and "audio/index.m3u8" with
// "audio/seg-0.ts", ... (no video), all MPEG-TS.
bool MakeSeparateAudioStream(const std::string& folder);

// A cue of a subtitle source: its media times in seconds and its text.
struct SourceCue {
  double start = 0;
  double end = 0;
  std::string text;
  std::string settings{};
};

// The subtitles MakeSubtitledStream serves. The English ones are the .srt ffmpeg is given;
// the Chinese ones are written by the stream maker into WebVTT segments of 1 s whose cue
// times are the media time + 100 s, with X-TIMESTAMP-MAP=MPEGTS:<the video's start + i s>,
// LOCAL:<100 + i s> on segment i and CRLF line ends, each cue written in every segment it
// overlaps.
extern const std::vector<SourceCue> kEnglishCues;
extern const std::vector<SourceCue> kChineseCues;

// The stream of MakeSeparateAudioStream (video, and audio as a rendition of its own) with two
// subtitle renditions in the group "subs", named by the variant's SUBTITLES="subs":
//   NAME="English",LANGUAGE="en",URI="en/index.m3u8" (made by ffmpeg's HLS muxer from an
//     .srt of kEnglishCues: segments "en/cues0.vtt"... without X-TIMESTAMP-MAP)
//   NAME="中文",LANGUAGE="zh-Hans",URI="zh/index.m3u8" (kChineseCues as described above)
// in "master.m3u8".
bool MakeSubtitledStream(const std::string& folder);

// The start time ffprobe reads from a media file or playlist, in seconds; 0 when it reads none.
double ProbeStartSeconds(const std::string& file);

// One line per subtitle stream of the file: "<codec>,<language>,<handler name>" (the track's
// name as MP4 players show it).
std::string ProbeSubtitleStreams(const std::string& file);

// The times (seconds) of the subtitle samples of the file's subtitle stream `index` that hold
// text: "<start> <end>" per line, as ffprobe reads the packets.
std::string ProbeSubtitleSamples(const std::string& file, int index);

// The playlist text with `tagLine` (e.g. "#EXT-X-BITRATE:800") inserted on a line of its own
// after every #EXTINF line, that is between the #EXTINF and the lines that follow it up to the
// segment's URI. Line ends are kept ("\r\n" when the #EXTINF line has one).
std::string InsertAfterExtinf(const std::string& playlist, const std::string& tagLine);

// The duration ffprobe reads from a media file, or a negative value when it reads none.
double ProbeDuration(const std::string& file);

// The same for a local HLS playlist whose keys are files beside it (ffprobe reads them only
// when told to).
double ProbePlaylistDuration(const std::string& playlist);

// The height of the file's first video stream as ffprobe reads it; -1 when it reads none.
int ProbeVideoHeight(const std::string& file);

// The kinds of the file's streams as ffprobe lists them, one per line ("video\naudio\n").
std::string ProbeStreamTypes(const std::string& file);

// What ffmpeg reports as errors when it decodes the whole file; "" for a clean decode.
std::string DecodeErrors(const std::string& file);

}  // namespace vantrel::test
