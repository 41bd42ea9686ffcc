#include "support/stream_maker.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/process.h"

namespace vantrel::test {

bool MakeStream(const std::string& folder, const StreamOptions& options) {
  std::vector<Text> arguments = {"ffmpeg",
                                 "-nostdin",
                                 "-loglevel",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=160x120:rate=10",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:sample_rate=22050",
                                 "-t",
                                 std::to_string(options.seconds),
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "ultrafast",
                                 "-g",
                                 "10",
                                 "-c:a",
                                 "aac",
                                 "-b:a",
                                 "32k",
                                 "-f",
                                 "hls",
                                 "-hls_time",
                                 std::to_string(options.segmentSeconds),
                                 "-hls_list_size",
                                 "0",
                                 "-hls_playlist_type",
                                 "vod",
                                 "-hls_segment_filename",
                                 folder + "/" + options.segmentPattern};
  if (options.encrypted) {
    // A fixed key and IV: the tests only need a stream that needs its key to play.
    std::ofstream(folder + "/key.key", std::ios::binary) << "0123456789abcdef";
    std::ofstream(folder + "/key.info") << options.keyUri << "\n"
                                        << folder << "/key.key\n"
                                        << "00000000000000000000000000000001\n";
    arguments.insert(arguments.end(), {"-hls_key_info_file", folder + "/key.info"});
  }
  arguments.push_back(folder + "/" + options.playlistName);
  int exitCode = -1;
  RunOptions run;
  run.exitCode = &exitCode;
  const bool made = RunProgram(arguments, true, run) && exitCode == 0;
  std::remove((folder + "/key.info").c_str());
  return made;
}

namespace {

// Runs a program with its output captured; "" when it could not run or failed.
std::string Output(const std::vector<Text>& arguments, bool allowFailure = false) {
  char path[] = "/tmp/vantrel-probe-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  int exitCode = -1;
  RunOptions run;
  run.exitCode = &exitCode;
  run.outputFile = path;
  run.windowMode = 1;
  const bool ran = RunProgram(arguments, true, run);
  std::ifstream in(path, std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return ran && (exitCode == 0 || allowFailure) ? output : std::string();
}

}  // namespace

double ProbeDuration(const std::string& file) {
  const std::string output = Output({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                     "-of", "default=noprint_wrappers=1:nokey=1", file});
  return output.empty() ? -1 : std::atof(output.c_str());
}

std::string ProbeStreamTypes(const std::string& file) {
  return Output({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                 "default=noprint_wrappers=1:nokey=1", file});
}

std::string DecodeErrors(const std::string& file) {
  return Output({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, true);
}

}  // namespace vantrel::test
