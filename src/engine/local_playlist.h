#pragma once

// Turns the fetched media playlist into the transcoder's input: the key file takes the
// extension ".m3u8" (the transcoder opens only media and playlist extensions) and every
// segment line and the key's URI are pointed at the files in the task folder, so the merge
// reads nothing from the network, whatever form the addresses had.

#include "engine/download_session.h"

namespace vantrel {

// The task folder of the session, ending in "/"; "" before a download fixed its folder and
// task name.
Text TaskFolder(const DownloadSession& session);

// True when the local playlist was rewritten. A playlist that cannot be read is left alone,
// never replaced by an empty file.
bool PrepareLocalPlaylist(const DownloadSession& session);

}  // namespace vantrel
