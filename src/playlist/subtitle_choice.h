#pragma once

// Which subtitle renditions of a master playlist a task takes: those of the chosen variant's
// SUBTITLES group that have a playlist of their own, all of them or only the languages asked
// for, none when subtitles are off.

#include <string_view>
#include <vector>

#include "playlist/hls_playlist.h"
#include "playlist/stream_choice.h"

namespace vantrel {

// The renditions taken, in the master's order.
std::vector<Rendition> ChooseSubtitles(const MasterPlaylist& master, const Variant& variant,
                                       const StreamChoice& streams);

}  // namespace vantrel
