// Which words make a download, which the window, and which are no command at all.

#include "cli/options.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Kind = AddressSource::Kind;

// Keeps an AddressSource's kind and text with defaulted equality, so a whole list of parsed
// sources can be checked against the expected list in one EXPECT_EQ.
struct Source {
  Kind kind;
  std::string text;
  bool operator==(const Source&) const = default;
};

// Copies the parsed sources in the parser's own order, so each case must list its expected sources
// in the order its words gave them.
std::vector<Source> SourcesOf(const CommandLineOptions& options) {
  std::vector<Source> sources;
  for (const AddressSource& source : options.sources) {
    sources.push_back({source.kind, source.text});
  }
  return sources;
}

// Every case here must parse. The test then checks the action, the bareAddresses flag, the sources
// and what WantsCommandLine says. A case is bare only when it downloads without the word download
// before the address.
TEST(CommandLineWords, DownloadsAndTheWindow) {
  const std::string address = "http://h/a.m3u8";
  const std::string command = "curl 'https://h/b.m3u8' -H 'Referer: https://site/'";
  // Names the expected bareAddresses value, so the table needs no unlabeled bool.
  enum class Bare { kNo, kYes };
  struct Case {
    const char* name;
    std::vector<std::string> words;
    CommandLineAction action;
    Bare bare;
    std::vector<Source> sources;
  };
  const Case cases[] = {
      {"download",
       {"download", address},
       CommandLineAction::kDownload,
       Bare::kNo,
       {{Kind::kAddress, address}}},
      {"address first",
       {address, "--name", "x"},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, address}}},
      {"options first",
       {"--name", "x", "--threads=2", address},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, address}}},
      {"scheme in capitals",
       {"HTTPS://h/a.m3u8"},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, "HTTPS://h/a.m3u8"}}},
      {"browser command first",
       {command, "--input", "list.txt"},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, command}, {Kind::kInputFile, "list.txt"}}},
      {"after --",
       {"--no-merge", "--", address},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, address}}},
      {"help after an address", {address, "--help"}, CommandLineAction::kHelp, Bare::kNo, {}},
      {"quality first",
       {"--quality", "720p", address},
       CommandLineAction::kDownload,
       Bare::kYes,
       {{Kind::kAddress, address}}},
      {"list",
       {"list", "--audio-lang", "en", address},
       CommandLineAction::kList,
       Bare::kNo,
       {{Kind::kAddress, address}}},
      {"window alone", {"--window"}, CommandLineAction::kWindow, Bare::kNo, {}},
      // The desktop entry's %U: addresses, paths, and file:// URLs (RFC 8089) as paths.
      {"window with addresses and files",
       {"--window", address, "/home/u/a b.m3u8", "file:///home/u/%E8%A7%86%E9%A2%91%20x.m3u8",
        "file://localhost/tmp/c.m3u8", "file://server/share/d.m3u8"},
       CommandLineAction::kWindow,
       Bare::kNo,
       {{Kind::kAddress, address},
        {Kind::kInputFile, "/home/u/a b.m3u8"},
        {Kind::kInputFile, "/home/u/视频 x.m3u8"},
        {Kind::kInputFile, "/tmp/c.m3u8"},
        {Kind::kInputFile, "file://server/share/d.m3u8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action);
    EXPECT_EQ(parsed.options->bareAddresses, c.bare == Bare::kYes);
    // Help has no sources worth comparing, so only its action and flag are checked.
    if (c.action != CommandLineAction::kHelp) {
      EXPECT_EQ(SourcesOf(*parsed.options), c.sources);
    }
    // WantsCommandLine must be false for the window cases alone and true for every other accepted
    // case here.
    EXPECT_EQ(WantsCommandLine(c.words), c.action != CommandLineAction::kWindow);
  }
}

// Each word list is rejected with a nonempty error, yet WantsCommandLine still claims it, so a
// mistyped command is treated as a command line; only the empty list is not claimed.
TEST(CommandLineWords, NoCommand) {
  // The cases are a misspelled command, an unknown word, --name swallowing the address as its
  // value, an option with no address, an ftp scheme and a lone dash. Quality values are refused
  // when the value is an address, 720 with no p, or hd. Audio languages are refused with a space
  // or a leading dash, and list is refused with no address, two addresses, or an input file.
  const std::vector<std::vector<std::string>> cases = {
      {"downlaod", "http://h/a.m3u8"},
      {"foo"},
      {"--name", "http://h/a.m3u8"},  // the address is the option's value
      {"--no-merge"},
      {"ftp://h/a.m3u8"},
      {"-"},
      {"--quality", "http://h/a.m3u8"},
      {"download", "--quality", "720", "http://h/a.m3u8"},
      {"--quality=hd", "http://h/a.m3u8"},
      {"download", "--audio-lang", "e n", "http://h/a.m3u8"},
      {"download", "--audio-lang", "-en", "http://h/a.m3u8"},
      {"list"},
      {"list", "http://h/a.m3u8", "http://h/b.m3u8"},
      {"list", "--input", "list.txt"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const ParsedCommandLine parsed = ParseCommandLine(words);
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
    EXPECT_TRUE(WantsCommandLine(words));
  }
  // With no words at all there is nothing for the command line to do.
  EXPECT_FALSE(WantsCommandLine({}));
}

// The quality's unit letter is read in either case (480P gives kHeight 480), and
// --audio-lang=value keeps the value as written. Without either option, the wish is the default
// QualityWish and an empty language.
TEST(CommandLineWords, TheStreamsWished) {
  const ParsedCommandLine parsed =
      ParseCommandLine({"download", "--quality", "480P", "--audio-lang=pt-BR", "http://h/a.m3u8"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->streams.quality,
            (QualityWish{.kind = QualityWish::Kind::kHeight, .value = 480}));
  EXPECT_EQ(parsed.options->streams.audioLanguage, "pt-BR");
  const ParsedCommandLine plain = ParseCommandLine({"download", "http://h/a.m3u8"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->streams.quality, QualityWish{});  // the best
  EXPECT_EQ(plain.options->streams.audioLanguage, "");
}

// --sub-lang splits on commas, trims spaces around each name and drops empty names, so " zh-Hans ,
// ,en" gives zh-Hans and en. --no-subs clears subtitles and leaves the list empty.
TEST(CommandLineWords, SubtitleOptions) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> languages;
    bool noSubtitles;
  };
  const Case cases[] = {
      {{"http://h/a.m3u8"}, {}, false},
      {{"--sub-lang", "zh,en", "http://h/a.m3u8"}, {"zh", "en"}, false},
      {{"--sub-lang= zh-Hans , ,en", "http://h/a.m3u8"}, {"zh-Hans", "en"}, false},
      {{"http://h/a.m3u8", "--no-subs"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = ParseCommandLine(c.words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->streams.subtitleLanguages, c.languages);
    EXPECT_EQ(!parsed.options->streams.subtitles, c.noSubtitles);
  }
  // A value that yields no name at all, empty or a lone comma, fails the whole parse.
  for (const char* value : {"", ","}) {
    EXPECT_FALSE(ParseCommandLine({"--sub-lang", value, "http://h/a.m3u8"}).options) << value;
  }
}

}  // namespace
}  // namespace vantrel
