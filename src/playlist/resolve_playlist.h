#pragma once

// Fetching a playlist address and reading out what a download needs: one master-playlist hop
// at most (the last variant listed is taken), then the segment lines and the last key URI of
// a finished (ENDLIST) media playlist. Every stage is logged.

#include <functional>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/text.h"

namespace vantrel {

struct ResolvedPlaylist {
  int result = -1;        // -1 on failure, else the number of segment lines
  Text playlistUrl;       // the media playlist finally read
  Text baseUrl;           // playlistUrl up to and including its last "/"
  TextList segmentLines;  // the line after each #EXTINF, without a line-ending CR
  Text keyUri;            // URI of the last #EXT-X-KEY, "" when none
};

// Fetches an address and returns the body whatever the status; empty when nothing came.
using FetchFunction = std::function<Bytes(std::string_view url)>;
using LogFunction = std::function<void(std::string_view message)>;

// Blocks while fetching; runs on a worker thread. An empty first answer is asked for again
// up to emptyAnswerRetries times.
ResolvedPlaylist ResolvePlaylist(std::string_view url, int emptyAnswerRetries,
                                 const FetchFunction& fetch, const LogFunction& log);

}  // namespace vantrel
