#pragma once

// Fetching a playlist address and reading out what a download needs: one master-playlist hop
// at most (the variant the quality wish takes unless the caller picks another), the variant's
// audio rendition when it names one with its own playlist and the subtitle renditions taken,
// then the media playlists' segments, keys and init sections. Every relative address resolves
// against the address that answered for the playlist naming it, so a playlist reached through
// a redirect lists what the server it landed on meant. Every stage is logged; keys this
// program cannot use, and live playlists unless their recording is agreed to, are refused
// with a line that says why.

#include <functional>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "playlist/download_plan.h"
#include "playlist/hls_playlist.h"
#include "playlist/stream_choice.h"

namespace vantrel {

// A playlist answer is text a person could read; a larger one is no playlist, and buffering it
// would only take the memory.
inline constexpr std::int64_t kMaxPlaylistBytes = 64LL << 20;
inline constexpr std::string_view kPlaylistTooLarge = "播放列表过大（超过 64 MiB），无法读取";

struct ResolvedPlaylist {
  int result = -1;          // -1 on failure, else the number of segments of the variant
  std::string playlistUrl;  // the media playlist finally read, as it answered after redirects
  std::string baseUrl;      // playlistUrl up to and including its last "/"
  MediaPlaylist media;
  std::optional<MediaSource> audio;  // the variant's audio rendition, when it has its own
  std::string title{};               // the master playlist's, else the media playlist's
  // The subtitle renditions taken (WebVTT segments), in the master's order, each with its
  // LANGUAGE and NAME; those that could not be read are left out.
  std::vector<MediaSource> subtitles{};
  // The variant's playlist has no #EXT-X-ENDLIST and is to be recorded.
  bool live = false;
  // With -1: why, for the task's result ("这是直播流…", "播放列表第 3 行：…",
  // "服务器返回的不是播放列表（收到 HTML 页面）", "连接被拒绝：…"); the log's last line.
  std::string failure{};
};

// What fetching a playlist address brought.
struct PlaylistAnswer {
  Bytes body;           // whatever the status; empty when nothing came
  std::string address;  // the address that answered, after redirects; empty: the one asked for
  std::string failure;  // a reason that ends the reading at once (logged as it is), when not empty
  // When nothing came and it is known why ("连接被拒绝：…", "找不到服务器 …"): after the retries,
  // the reason the reading ends with.
  std::string whyEmpty{};
  std::string contentType{};  // the answer's Content-Type field, when it had one
};
using FetchFunction = std::function<PlaylistAnswer(std::string_view url)>;
using LogFunction = std::function<void(std::string_view message)>;
// Given a master playlist and the variant the quality wish takes, the variant to read.
using VariantChooser = std::function<std::size_t(const MasterPlaylist&, std::size_t preselected)>;
// With LiveRecording::kAsk: true when the user wants the live playlist recorded. May wait.
using LiveQuestion = std::function<bool()>;

// Blocks while fetching; runs on a worker thread. An empty first answer is asked for again
// up to emptyAnswerRetries times.
ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log,
                                 const VariantChooser& choose = {},
                                 const StreamChoice& streams = {},
                                 const LiveQuestion& askLive = {});

// The media playlists of a resolved playlist as the download plans them: the variant's, the
// audio rendition's, then the subtitle renditions'.
std::vector<MediaSource> MediaSources(const ResolvedPlaylist& resolved);

}  // namespace vantrel
