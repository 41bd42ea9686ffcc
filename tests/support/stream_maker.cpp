#include "support/stream_maker.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

double ProbeDuration(const std::string& file) {
  const std::string output = file + ".duration";
  int exitCode = -1;
  RunOptions run;
  run.exitCode = &exitCode;
  run.outputFile = output;
  run.windowMode = 1;
  const bool ran = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                               "default=noprint_wrappers=1:nokey=1", file},
                              true, run);
  std::ifstream in(output);
  double seconds = -1;
  if (!(ran && exitCode == 0 && (in >> seconds))) {
    seconds = -1;
  }
  std::remove(output.c_str());
  return seconds;
}

}  // namespace vantrel::test
