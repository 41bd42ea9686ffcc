// Queue files: the input is the bytes of one. Reading never crashes and gives no running entry;
// a queue read is written and read again as the same queue (state, name, address, folder and
// the other settings, result, headers), and writing that gives the same text again. Second,
// the input cut at NUL bytes into header names and values, the pairs ReadHeaderLine accepts,
// go on an entry of a fresh queue and come back from its file byte for byte, bytes that are
// not UTF-8 and characters GBK cannot hold included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "net/header_fields.h"
#include "queue/download_queue.h"
#include "queue/queue_file.h"

namespace {

using vantrel::DownloadQueue;
using vantrel::QueueEntry;
using vantrel::QueueState;

bool IsRunning(QueueState state) {
  return state == QueueState::kParsing || state == QueueState::kDownloading ||
         state == QueueState::kMerging;
}

// The fields the file keeps; the id, the percentage and the automatic name are not kept.
bool SameKeptFields(const QueueEntry& a, const QueueEntry& b) {
  return a.state == b.state && a.name == b.name && a.address == b.address &&
         a.settings.folder == b.settings.folder && a.settings.threads == b.settings.threads &&
         a.settings.attempts == b.settings.attempts && a.settings.merge == b.settings.merge &&
         a.settings.deletePieces == b.settings.deletePieces &&
         a.settings.openFolder == b.settings.openFolder && a.result == b.result &&
         a.headers == b.headers;
}

bool SameQueue(const DownloadQueue& a, const DownloadQueue& b) {
  if (a.Size() != b.Size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Size(); ++i) {
    if (!SameKeptFields(a.Entries()[i], b.Entries()[i])) {
      return false;
    }
  }
  return true;
}

void CheckFileRoundTrip(std::string_view input) {
  const std::optional<DownloadQueue> read = vantrel::ParseQueueFile(input);
  if (!read) {
    return;
  }
  for (const QueueEntry& entry : read->Entries()) {
    VANTREL_FUZZ_CHECK(!IsRunning(entry.state));
  }
  const std::string written = vantrel::FormatQueueFile(*read);
  const std::optional<DownloadQueue> again = vantrel::ParseQueueFile(written);
  VANTREL_FUZZ_CHECK(again.has_value());
  VANTREL_FUZZ_CHECK(SameQueue(*read, *again));
  VANTREL_FUZZ_CHECK(vantrel::FormatQueueFile(*again) == written);
}

// Name NUL value NUL name NUL value ...; a pair ReadHeaderLine refuses is left out, and a
// name that is no token could be read back cut at a colon in it.
vantrel::net::HeaderFields FieldsFrom(std::string_view input) {
  const std::vector<std::string_view> pieces = vantrel::fuzz::SplitAt(input, '\0');
  vantrel::net::HeaderFields fields;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (!vantrel::net::IsToken(pieces[i])) {
      continue;
    }
    if (std::optional<vantrel::net::HeaderField> field = vantrel::net::ReadHeaderLine(
            std::string(pieces[i]) + ": " + std::string(pieces[i + 1]))) {
      fields.Set(std::move(*field));
    }
  }
  return fields;
}

void CheckHeadersRoundTrip(std::string_view input) {
  const vantrel::net::HeaderFields fields = FieldsFrom(input);
  DownloadQueue queue;
  queue.Add("task", "http://h/index.m3u8").headers = fields;
  const std::optional<DownloadQueue> read =
      vantrel::ParseQueueFile(vantrel::FormatQueueFile(queue));
  VANTREL_FUZZ_CHECK(read.has_value() && read->Size() == 1);
  VANTREL_FUZZ_CHECK(read->Entries()[0].headers == fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);
  CheckFileRoundTrip(input);
  CheckHeadersRoundTrip(input);
  return 0;
}
