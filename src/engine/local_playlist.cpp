#include "engine/local_playlist.h"

#include "runtime/files.h"
#include "runtime/naming.h"

namespace vantrel {
namespace {

struct Line {
  Text content;  // without its line ending
  std::string_view ending;
};

// Lines split at LF, each keeping its own ending ("\r\n", "\n" or none for the last).
std::vector<Line> SplitKeepingEndings(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    if (end > 0 && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back({Text(text.substr(0, end)), text.substr(end, next - end)});
    text.remove_prefix(next);
  }
  return lines;
}

bool Contains(std::string_view text, std::string_view what) {
  return FindText(text, what, {}, true) != -1;
}

}  // namespace

Text TaskFolder(const DownloadSession& session) {
  // Without a task name the "task folder" would be the download folder itself.
  if (session.folder.empty() || session.taskName.empty()) {
    return {};
  }
  return ConcatText(session.folder, session.taskName, "/");
}

bool PrepareLocalPlaylist(const DownloadSession& session) {
  if (session.fileNames.empty()) {
    return false;
  }
  const Text folder = TaskFolder(session);
  const bool hasKey = !session.keyUri.empty() && session.fileNames.size() > 1;
  Text localKey;
  if (hasKey) {
    // A key already named ".m3u8" keeps its name; the rename then fails harmlessly.
    ChangeFileExtension(folder + session.fileNames[1], ".m3u8");
    localKey = KeyPlaylistName(session.fileNames[1]);
  }
  const Bytes bytes = ReadWholeFile(folder + session.fileNames[0]);
  if (bytes.empty()) {
    return false;
  }
  const std::vector<Line> original = SplitKeepingEndings(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::vector<Line> lines = original;
  // The same reading as the playlist parser's, decided on the original lines: the line after
  // each #EXTINF is the next segment, and the key line's URI is the key.
  std::size_t segment = hasKey ? 2 : 1;
  const Text quotedKey = ConcatText("URI=\"", session.keyUri, "\"");
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (Contains(original[i].content, "#EXTINF")) {
      if (i + 1 < original.size() && segment < session.fileNames.size()) {
        lines[i + 1].content = session.fileNames[segment++];
      }
    } else if (hasKey && Contains(original[i].content, "#EXT-X-KEY")) {
      lines[i].content =
          ReplaceText(lines[i].content, quotedKey, ConcatText("URI=\"", localKey, "\""), true);
    }
  }
  Text text;
  text.reserve(bytes.size());
  for (const Line& line : lines) {
    text.append(line.content).append(line.ending);
  }
  return WriteWholeFile(folder + session.fileNames[0], {text});
}

}  // namespace vantrel
