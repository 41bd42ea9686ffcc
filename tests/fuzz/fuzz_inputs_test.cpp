// Every kept input of the fuzz targets as an ordinary test: the seeds and the regression
// inputs of tests/fuzz, and for the targets that read playlists also the real playlists of
// tests/data/playlists/real, each run once through its target's LLVMFuzzerTestOneInput
// (compiled here under the name VantrelFuzz_<target>). A broken invariant traps, which ends
// the test's process and so fails that test; the lines before name the input and the
// invariant. Each regression input is a test of its own; a target's seeds are one test, and
// so are its real playlists.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#define VANTREL_DECLARE_FUZZ_TARGET(name) \
  extern "C" int VantrelFuzz_##name(const std::uint8_t* data, std::size_t size);
VANTREL_DECLARE_FUZZ_TARGET(playlist)
VANTREL_DECLARE_FUZZ_TARGET(url)
VANTREL_DECLARE_FUZZ_TARGET(naming)
VANTREL_DECLARE_FUZZ_TARGET(merge)
VANTREL_DECLARE_FUZZ_TARGET(ini)
VANTREL_DECLARE_FUZZ_TARGET(encoding)
VANTREL_DECLARE_FUZZ_TARGET(curl_command)
VANTREL_DECLARE_FUZZ_TARGET(queue_file)

namespace vantrel {
namespace {

using FuzzFunction = int (*)(const std::uint8_t*, std::size_t);

struct FuzzTarget {
  const char* name;
  FuzzFunction run;
  bool readsPlaylists;  // also runs seeds/playlist and the real playlists
};

constexpr FuzzTarget kTargets[] = {
    {"playlist", VantrelFuzz_playlist, true},
    {"url", VantrelFuzz_url, false},
    {"naming", VantrelFuzz_naming, false},
    {"merge", VantrelFuzz_merge, true},
    {"ini", VantrelFuzz_ini, false},
    {"encoding", VantrelFuzz_encoding, false},
    {"curl_command", VantrelFuzz_curl_command, false},
    {"queue_file", VantrelFuzz_queue_file, false},
};

// One test: an input file, or all the files of a folder (the seeds, the real playlists), which
// are expected to pass and run in one process to keep the suite fast.
struct FuzzInput {
  const FuzzTarget* target = nullptr;
  std::vector<std::filesystem::path> paths;  // none: the empty input
  std::string name;                          // the test's name
};

void PrintTo(const FuzzInput& input, std::ostream* out) {
  *out << input.target->name << " <- ";
  if (input.paths.empty()) {
    *out << "(empty input)";
  } else if (input.paths.size() == 1) {
    *out << input.paths.front().string();
  } else {
    *out << input.paths.size() << " files of " << input.paths.front().parent_path().string();
  }
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder,
                                           const std::string& extension = "") {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) {
    return files;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestName(const std::string& text) {
  std::string name = text;
  for (char& c : name) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    c = letterOrDigit ? c : '_';
  }
  return name;
}

std::vector<FuzzInput> AllInputs() {
  const std::filesystem::path fuzzFolder = VANTREL_FUZZ_DIR;
  std::vector<FuzzInput> inputs;
  std::set<std::string> names;
  const auto add = [&](const FuzzTarget& target, const std::string& what,
                       std::vector<std::filesystem::path> paths) {
    std::string name = TestName(std::string(target.name) + "_" + what);
    while (!names.insert(name).second) {
      name += "_";
    }
    inputs.push_back({&target, std::move(paths), name});
  };
  for (const FuzzTarget& target : kTargets) {
    add(target, "empty_input", {});
    std::vector<std::filesystem::path> seeds = FilesIn(fuzzFolder / "seeds" / target.name);
    if (target.readsPlaylists && std::string(target.name) != "playlist") {
      for (const auto& file : FilesIn(fuzzFolder / "seeds" / "playlist")) {
        seeds.push_back(file);
      }
    }
    add(target, "seeds", seeds);
    if (target.readsPlaylists) {
      add(target, "real_playlists", FilesIn(VANTREL_CORPUS_DIR, ".m3u8"));
    }
    // Each regression input alone, so that every failing one is named.
    for (const auto& file : FilesIn(fuzzFolder / "regressions" / target.name)) {
      add(target, "regression_" + file.filename().string(), {file});
    }
  }
  return inputs;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunTarget(const FuzzTarget& target, const std::string& bytes) {
  return target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class FuzzInputTest : public testing::TestWithParam<FuzzInput> {};

TEST_P(FuzzInputTest, HoldsTheTargetsInvariants) {
  const FuzzInput& input = GetParam();
  // The ini target's temporary folder, which a failing run leaves behind, in the build tree.
  std::filesystem::create_directories(VANTREL_FUZZ_TMP_DIR);
  setenv("TMPDIR", VANTREL_FUZZ_TMP_DIR, 1);
  if (input.paths.empty()) {
    EXPECT_EQ(RunTarget(*input.target, ""), 0);
  }
  for (const std::filesystem::path& path : input.paths) {
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    // A broken invariant ends the process: the last line before names the input.
    std::fprintf(stderr, "input: %s\n", path.c_str());
    EXPECT_EQ(RunTarget(*input.target, ReadBytes(path)), 0) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzInputTest, testing::ValuesIn(AllInputs()),
                         [](const testing::TestParamInfo<FuzzInput>& param) {
                           return param.param.name;
                         });

TEST(FuzzInputs, EveryTargetHasSeedsAndThePlaylistTargetsTheRealPlaylists) {
  const std::filesystem::path fuzzFolder = VANTREL_FUZZ_DIR;
  for (const FuzzTarget& target : kTargets) {
    EXPECT_FALSE(FilesIn(fuzzFolder / "seeds" / target.name).empty()) << target.name;
  }
  EXPECT_GE(FilesIn(VANTREL_CORPUS_DIR, ".m3u8").size(), 50u);
}

}  // namespace
}  // namespace vantrel
