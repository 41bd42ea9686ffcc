/*
 * Turns a DownloadQueue into the tab-separated queue text and back, and keeps that text in a GBK
 * file beside the settings. Writing passes every field through Field so no tab or line break can
 * split a line, and the header field through its own escaping first. Reading splits each line at
 * tabs, checks every field, and rejects the whole file on one bad line. LoadQueue reads the bytes,
 * converts them from GBK, parses them, and on failure renames the file aside so the queue starts
 * empty.
 */
#include "queue/queue_file.h"

#include <array>
#include <charconv>

#include "base/files.h"
#include "base/gbk.h"
#include "base/lines.h"
#include "base/time_format.h"

namespace vantrel {
namespace {

constexpr std::string_view kHeader = "VantrelQueue 1";
// A line is read only with exactly this many fields or the older count below; any other count
// rejects the file.
constexpr std::size_t kFieldCount = 11;
// Files written before entries had request headers.
constexpr std::size_t kFieldCountWithoutHeaders = 10;

constexpr std::array<std::pair<QueueState, std::string_view>, 6> kStateWords = {{
    {QueueState::kWaiting, "waiting"},
    {QueueState::kParsing, "parsing"},
    {QueueState::kDownloading, "downloading"},
    {QueueState::kMerging, "merging"},
    {QueueState::kDone, "done"},
    {QueueState::kFailed, "failed"},
}};

std::string_view StateWord(QueueState state) {
  for (const auto& [value, word] : kStateWords) {
    if (value == state) {
      return word;
    }
  }
  return "waiting";
}

std::optional<QueueState> StateOfWord(std::string_view word) {
  for (const auto& [value, stateWord] : kStateWords) {
    if (stateWord == word) {
      return value;
    }
  }
  return std::nullopt;
}

// A field as one line holds it: control bytes (tab and line breaks among them) become spaces.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    }
  }
  return field;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only plain decimal digits pass: "+5" stops from_chars at the sign, "5x" leaves bytes unread,
  // and "-1" parses but is negative, so all three are rejected.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> Flag(std::string_view text) {
  if (text == "0" || text == "1") {
    return text == "1";
  }
  return std::nullopt;
}

// A header's text as the file holds it: as it is when it survives the file's conversion to
// GBK and back; otherwise (bytes that are not UTF-8, characters GBK cannot hold) every byte
// past ASCII as "\xHH", so what is written reads back the same.
std::string EncodeFieldText(std::string_view utf8) {
  // Survival is decided for the whole item, so one character GBK cannot hold puts every non-ASCII
  // byte of that item into the \x form.
  const bool survives = IsUtf8(utf8) && FromGbk(ToGbk(utf8)) == utf8;
  std::string text;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      // Doubling the backslash keeps a literal backslash followed by n in a value from reading
      // back as the item separator.
      text += "\\\\";
    } else if (c == '\t') {
      text += "\\t";
    } else if (byte >= 0x80 && !survives) {
      text += "\\x";
      AppendHexByte(text, byte, HexLetters::kLower);
    } else {
      text += c;
    }
  }
  return text;
}

std::string EncodeHeaders(const net::HeaderFields& headers) {
  std::string text;
  for (const net::HeaderField& header : headers) {
    if (!text.empty()) {
      text += "\\n";
    }
    // Control bytes other than tab are left here and become spaces when FormatQueueFile passes the
    // joined text through Field.
    text += EncodeFieldText(header.name + ": " + header.value);
  }
  return text;
}

// Reads one escape after its backslash into `line`; false for an unknown escape.
bool ReadEscape(std::string_view text, std::size_t& i, std::string& line) {
  // On entry i is at the backslash; on success it ends at the escape's last byte. A backslash at
  // the very end reads as the NUL character and is refused.
  const char escaped = i + 1 < text.size() ? text[++i] : '\0';
  if (escaped == '\\' || escaped == 't') {
    line += escaped == 't' ? '\t' : '\\';
    return true;
  }
  if (escaped != 'x' || i + 2 >= text.size() || HexDigitValue(text[i + 1]) < 0 ||
      HexDigitValue(text[i + 2]) < 0) {
    return false;
  }
  line += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
  i += 2;
  return true;
}

std::optional<net::HeaderFields> DecodeHeaders(std::string_view text) {
  net::HeaderFields headers;
  std::string line;
  const auto endLine = [&] {
    std::optional<net::HeaderField> header = net::ReadHeaderLine(line);
    line.clear();
    if (header) {
      headers.Set(std::move(*header));
    }
    return header.has_value();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      line += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == 'n') {
      ++i;
      // An item that ReadHeaderLine refuses makes the whole field, and so the line, unreadable.
      if (!endLine()) {
        return std::nullopt;
      }
    } else if (!ReadEscape(text, i, line)) {
      return std::nullopt;
    }
  }
  // An empty field means no headers; otherwise the text after the last separator is the final
  // item.
  if (!text.empty() && !endLine()) {
    return std::nullopt;
  }
  return headers;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
       tab = line.find('\t', start)) {
    fields.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // The piece after the last tab is always added, so n tabs give n + 1 fields and an empty line
  // gives one.
  fields.emplace_back(line.substr(start));
  return fields;
}

bool ReadEntry(std::string_view line, DownloadQueue& queue) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != kFieldCount && fields.size() != kFieldCountWithoutHeaders) {
    return false;
  }
  const std::optional<net::HeaderFields> headers =
      fields.size() == kFieldCount ? DecodeHeaders(fields[10]) : net::HeaderFields();
  const std::optional<QueueState> state = StateOfWord(fields[0]);
  const std::optional<int> threads = Number(fields[4]);
  const std::optional<int> attempts = Number(fields[5]);
  const std::optional<bool> merge = Flag(fields[6]);
  const std::optional<bool> deletePieces = Flag(fields[7]);
  const std::optional<bool> openFolder = Flag(fields[8]);
  if (!state || !threads || !attempts || !merge || !deletePieces || !openFolder || !headers ||
      !IsTaskName(fields[1]) || fields[2].empty()) {
    return false;
  }
  // A control byte is written as a space, so it reads as one: what is read is what the next
  // write keeps.
  QueueEntry& entry = queue.Add(fields[1], Field(fields[2]));
  // Entries that were mid-task when written restart as waiting; percent and the automatic-name
  // flag keep their defaults, and Add gives a fresh id.
  const bool running = *state == QueueState::kParsing || *state == QueueState::kDownloading ||
                       *state == QueueState::kMerging;
  entry.state = running ? QueueState::kWaiting : *state;
  entry.settings = {Field(fields[3]), *threads, *attempts, *merge, *deletePieces, *openFolder};
  entry.result = Field(fields[9]);
  entry.headers = *headers;
  return true;
}

}  // namespace

std::string FormatQueueFile(const DownloadQueue& queue) {
  std::string text = ConcatText(kHeader, "\r\n");
  for (const QueueEntry& entry : queue.Entries()) {
    const TaskSettings& s = entry.settings;
    text += ConcatText(StateWord(entry.state), "\t", Field(entry.name), "\t", Field(entry.address),
                       "\t", Field(s.folder), "\t", std::to_string(s.threads), "\t",
                       std::to_string(s.attempts), "\t", s.merge ? "1" : "0", "\t",
                       s.deletePieces ? "1" : "0", "\t", s.openFolder ? "1" : "0", "\t",
                       Field(entry.result), "\t", Field(EncodeHeaders(entry.headers)), "\r\n");
  }
  return text;
}

std::optional<DownloadQueue> ParseQueueFile(std::string_view text) {
  DownloadQueue queue;
  const std::vector<TextLine> lines = SplitLines(text);
  if (lines.empty()) {
    return queue;
  }
  if (lines[0].content != kHeader) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Blank lines are skipped; one unreadable entry rejects the whole file, entries already read
    // included.
    if (!lines[i].content.empty() && !ReadEntry(lines[i].content, queue)) {
      return std::nullopt;
    }
  }
  return queue;
}

std::string QueueFilePathBeside(std::string_view settingsPath) {
  const std::size_t slash = settingsPath.rfind('/');
  // Example: "/home/u/app/settings.ini" gives "/home/u/app/queue.txt"; a path with no slash gives
  // the bare "queue.txt".
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : settingsPath.substr(0, slash + 1);
  return ConcatText(folder, "queue.txt");
}

bool SaveQueue(std::string_view path, const DownloadQueue& queue) {
  return WriteWholeFile(path, {ToGbk(FormatQueueFile(queue))}, FileAccess::kOwnerOnly);
}

LoadedQueue LoadQueue(std::string_view path) {
  const Bytes bytes = ReadWholeFile(path);
  const std::string text =
      FromGbk(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  LoadedQueue loaded;
  if (std::optional<DownloadQueue> queue = ParseQueueFile(text)) {
    loaded.queue = std::move(*queue);
    return loaded;
  }
  // RenameFile never replaces a file: a second damaged file within the second takes "_2".
  const std::string base = ConcatText(path, ".damaged-", TimestampName());
  // Set to empty before trying, so a caller still learns the file was damaged when every rename
  // below fails.
  loaded.setAsideAs = std::string();
  // Tries the base name, then base_2 up to base_100, stopping at the first rename that succeeds.
  for (int suffix = 1; suffix <= 100; ++suffix) {
    const std::string aside = suffix == 1 ? base : ConcatText(base, "_", std::to_string(suffix));
    if (RenameFile(path, aside)) {
      loaded.setAsideAs = aside;
      break;
    }
  }
  return loaded;
}

}  // namespace vantrel
