#pragma once

// Real HLS streams made by ffmpeg's HLS muxer for the tests: H.264 video and AAC audio in
// MPEG-TS segments, optionally encrypted with AES-128.

#include <string>

namespace vantrel::test {

struct StreamOptions {
  double seconds = 3;
  double segmentSeconds = 1;
  bool encrypted = false;
  std::string keyUri = "key.key";  // as the playlist names it, when encrypted
  std::string playlistName = "index.m3u8";
  std::string segmentPattern = "seg-%d.ts";
};

// Writes the playlist, its segments and (when encrypted) the key file "key.key" into
// `folder`. False when ffmpeg failed.
bool MakeStream(const std::string& folder, const StreamOptions& options = {});

// The duration ffprobe reads from a media file, or a negative value when it reads none.
double ProbeDuration(const std::string& file);

// The kinds of the file's streams as ffprobe lists them, one per line ("video\naudio\n").
std::string ProbeStreamTypes(const std::string& file);

// What ffmpeg reports as errors when it decodes the whole file; "" for a clean decode.
std::string DecodeErrors(const std::string& file);

}  // namespace vantrel::test
