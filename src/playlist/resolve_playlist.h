#pragma once

// Fetching a playlist address and reading out what a download needs: one master-playlist hop
// at most (the last variant listed unless the caller picks another), the variant's audio
// rendition when it names one with its own playlist, then the media playlists' segments,
// keys and init sections. Every stage is logged; live playlists and keys this program cannot
// use are refused with a line that says why.

#include <functional>
#include <optional>
#include <string_view>

#include "playlist/download_plan.h"
#include "playlist/hls_playlist.h"
#include "runtime/bytes.h"
#include "runtime/text.h"

namespace vantrel {

struct ResolvedPlaylist {
  int result = -1;   // -1 on failure, else the number of segments of the variant
  Text playlistUrl;  // the media playlist finally read
  Text baseUrl;      // playlistUrl up to and including its last "/"
  MediaPlaylist media;
  std::optional<MediaSource> audio;  // the variant's audio rendition, when it has its own
};

// Fetches an address and returns the body whatever the status; empty when nothing came.
using FetchFunction = std::function<Bytes(std::string_view url)>;
using LogFunction = std::function<void(std::string_view message)>;
// Given a master playlist and the variant taken by default, the variant to read.
using VariantChooser = std::function<std::size_t(const MasterPlaylist&, std::size_t preselected)>;

// Blocks while fetching; runs on a worker thread. An empty first answer is asked for again
// up to emptyAnswerRetries times.
ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log,
                                 const VariantChooser& choose = {});

// The media playlists of a resolved playlist, the variant's first, as the download plans them.
std::vector<MediaSource> MediaSources(const ResolvedPlaylist& resolved);

}  // namespace vantrel
