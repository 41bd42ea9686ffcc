#pragma once

// "vantrel list ADDRESS": what one playlist offers, fetched with the requests a download of it
// would send (its headers, the proxy and certificate settings) but nothing besides the playlist
// itself: no variant's playlist, key or segment. For a master playlist, its variants best first,
// its renditions, and the variant and audio rendition the quality and language wishes take;
// for a media playlist, its segments, length and whether it is live.

#include <iosfwd>

#include "cli/options.h"
#include "settings/settings.h"

namespace vantrel {

// Prints the listing to `out`, or why the address could not be read to `err`; the exit status:
// 0 listed, 1 not read.
int ListPlaylist(const CommandLineOptions& options, const Settings& settings, std::ostream& out,
                 std::ostream& err);

}  // namespace vantrel
