// "vantrel download" as a script runs it: the real program, no display, local streams made by
// ffmpeg; the exit status and the result lines checked against the files it made.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/program_run.h"
#include "support/certificates.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::ExecProgram;
using test::Finished;
using test::Program;
using test::ScriptedResponse;

// The program on a terminal of its own (a pseudo-terminal): the exit status and everything
// it wrote there, standard output and error together.
Finished RunOnTerminal(const std::vector<std::string>& words) {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ExecProgram(words);
  }
  Finished finished;
  char buffer[4096];
  // Read until the program's end closes the terminal (EIO).
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      finished.out.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(terminal);
  int raw = 0;
  waitpid(pid, &raw, 0);
  finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return finished;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

constexpr double kEncryptedSeconds = 2;

class CommandLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    streams_ = new test::TempDir;
    fs::create_directories(streams_->File("a"));
    fs::create_directories(streams_->File("b"));
    ASSERT_TRUE(test::MakeStream(streams_->File("a")));
    test::StreamOptions encrypted;
    encrypted.encrypted = true;
    encrypted.seconds = kEncryptedSeconds;
    ASSERT_TRUE(test::MakeStream(streams_->File("b"), encrypted));
  }
  static void TearDownTestSuite() { delete streams_; }

  // The words of a download into the test's folder, with a settings file that does not exist.
  std::vector<std::string> Download(std::vector<std::string> words) {
    std::vector<std::string> all{"download", "--folder", downloads.path(), "--config",
                                 work.File("none.ini")};
    all.insert(all.end(), words.begin(), words.end());
    return all;
  }

  Finished Run(const std::vector<std::string>& words, const std::string& input = {}) {
    return Program(words, input, work).Wait();
  }

  // The stream's file, answered after 30 s the first time and at once afterwards: a run is
  // cut off while it waits, and the next one finds it.
  void AnswerSlowlyOnce(const std::string& file) {
    ScriptedResponse slow;
    slow.body = test::ReadFileBytes(streams_->File(file));
    ScriptedResponse quick = slow;
    slow.delaySeconds = 30;
    server.Script("/" + file, {slow, quick});
  }

  static double SourceSeconds(const std::string& stream, int segments) {
    double seconds = 0;
    for (int i = 0; i < segments; ++i) {
      seconds += test::ProbeDuration(streams_->File(stream + "/seg-" + std::to_string(i) + ".ts"));
    }
    return seconds;
  }

  static inline test::TempDir* streams_ = nullptr;
  test::TempDir work;
  test::TempDir downloads;
  test::LocalServer server{{.root = streams_->path()}};
};

TEST_F(CommandLineTest, TwoGoodStreamsAndADeadOne) {
  const std::string a = server.Url("/a/index.m3u8");
  const std::string b = server.Url("/b/index.m3u8");
  const std::string dead = server.Url("/gone/index.m3u8");
  const Finished run = Run(Download({"--name", "ep", "--threads", "3", a, dead, b}));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
  EXPECT_EQ(lines[0], "done ep " + a + " " + downloads.File("ep.mp4"));
  EXPECT_TRUE(lines[1].starts_with("failed ep_2 " + dead + " ")) << lines[1];
  EXPECT_GT(lines[1].size(), ("failed ep_2 " + dead + " ").size());
  EXPECT_EQ(lines[2], "done ep_3 " + b + " " + downloads.File("ep_3.mp4"));
  EXPECT_NEAR(test::ProbeDuration(downloads.File("ep.mp4")), SourceSeconds("a", 3), 0.5);
  // The encrypted segments cannot be probed: the length ffmpeg was asked to make.
  EXPECT_NEAR(test::ProbeDuration(downloads.File("ep_3.mp4")), kEncryptedSeconds, 0.5);
  EXPECT_EQ(test::DecodeErrors(downloads.File("ep_3.mp4")), "");
}

TEST_F(CommandLineTest, AddressesFromStandardInputAndPiecesOnly) {
  const std::string input = "first\t" + server.Url("/a/index.m3u8") + "\n\n# a note\n" + "second," +
                            server.Url("/b/index.m3u8") + "\n";
  const Finished merged = Run(Download({"--input", "-"}), input);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(Lines(merged.out).size(), 2u) << merged.out;
  EXPECT_TRUE(fs::exists(downloads.File("first.mp4")));
  EXPECT_TRUE(fs::exists(downloads.File("second.mp4")));
  EXPECT_NE(merged.err.find("skipped 1 line"), std::string::npos) << merged.err;

  const Finished pieces =
      Run(Download({"--no-merge", "--name", "raw", server.Url("/a/index.m3u8")}));
  EXPECT_EQ(pieces.status, 0) << pieces.err;
  EXPECT_TRUE(pieces.out.starts_with("done raw ")) << pieces.out;
  EXPECT_FALSE(fs::exists(downloads.File("raw.mp4")));
  EXPECT_TRUE(fs::exists(downloads.File("raw/seg-2.ts")));
}

TEST_F(CommandLineTest, BadInputIsAFailedLineAndTheOthersStillRun) {
  test::WriteFileBytes(work.File("empty.txt"), "");
  test::WriteFileBytes(work.File("a-file"), "not a folder");
  const std::string good = server.Url("/a/index.m3u8");
  const Finished run =
      Run(Download({"--input", work.File("empty.txt"), "--input", work.File("missing.txt"),
                    "ftp://example.com/x.m3u8", "--name", "good", good}));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[i].starts_with("failed ")) << lines[i];
  }
  EXPECT_EQ(lines[3], "done good " + good + " " + downloads.File("good.mp4"));

  // A download folder that cannot be made (a file stands in its way).
  const Finished noFolder = Run({"download", "--folder", work.File("a-file/videos"), "--config",
                                 work.File("none.ini"), "--name", "x", good});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_TRUE(noFolder.out.starts_with("failed x " + good + " ")) << noFolder.out;
}

// A stream that answers 403 without the page's Referer and the session cookie: headers come
// from --header or from a browser's "Copy as cURL" given as the address.
TEST_F(CommandLineTest, HeadersFromOptionsOrAPastedCommand) {
  test::LocalServer guarded{
      {.root = streams_->path(),
       .requiredHeaders = {"Referer: https://site.example/", "Cookie: sid=s3cret"}}};
  ASSERT_TRUE(guarded.ok());
  const std::string url = guarded.Url("/a/index.m3u8");
  const Finished plain = Run(Download({"--name", "plain", url}));
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("HTTP 403"), std::string::npos) << plain.err;
  EXPECT_NE(plain.out.find("HTTP 403"), std::string::npos) << plain.out;

  const Finished options =
      Run(Download({"--name", "options", "--header", "Referer: https://site.example/", "--header",
                    "Cookie: sid=s3cret", url}));
  EXPECT_EQ(options.status, 0) << options.err;
  EXPECT_NEAR(test::ProbeDuration(downloads.File("options.mp4")), SourceSeconds("a", 3), 0.5);

  const std::string command = "curl '" + url +
                              "' \\\n  -H 'referer: https://site.example/' \\\n"
                              "  -b 'sid=s3cret' --compressed";
  const Finished pasted = Run(Download({"--name", "pasted", command}));
  EXPECT_EQ(pasted.status, 0) << pasted.err;
  EXPECT_EQ(Lines(pasted.out).at(0), "done pasted " + url + " " + downloads.File("pasted.mp4"));
  EXPECT_EQ(pasted.err.find("s3cret"), std::string::npos) << pasted.err;

  // A --header field replaces the pasted one of its name, the cookie too.
  const Finished over = Run(Download(
      {"--name", "over", "--header", "Cookie: sid=s3cret", "--", command + " -b 'sid=stale'"}));
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_NE(guarded.LastRequest("/a/seg-0.ts").find("\r\nCookie: sid=s3cret\r\n"),
            std::string::npos)
      << guarded.LastRequest("/a/seg-0.ts");

  const Finished broken = Run(Download({"curl '" + url + " -b 'sid=s3cret'"}));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out.find("s3cret"), std::string::npos) << broken.out;
  EXPECT_EQ(Run(Download({"--header", "no colon", url})).status, 2);
}

// The proxy of --proxy or of the settings file's [network] section carries every request;
// the local server plays the proxy for an address no resolver knows.
TEST_F(CommandLineTest, AProxyFromTheOptionOrTheSettings) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string address = "http://stream.invalid/a/index.m3u8";
  const Finished option = Run(Download({"--name", "option", "--proxy", proxy, address}));
  EXPECT_EQ(option.status, 0) << option.err;
  EXPECT_TRUE(fs::exists(downloads.File("option.mp4")));

  test::WriteFileBytes(work.File("proxy.ini"), "[network]\r\nproxy=" + proxy + "\r\n");
  const Finished settings = Run({"download", "--folder", downloads.path(), "--config",
                                 work.File("proxy.ini"), "--name", "settings", address});
  EXPECT_EQ(settings.status, 0) << settings.err;
  EXPECT_TRUE(fs::exists(downloads.File("settings.mp4")));

  EXPECT_EQ(Run(Download({"--proxy", "ftp://127.0.0.1:1", address})).status, 2);
}

// A proxy scheme libcurl cannot use fails each task once, at once, and its password is shown
// nowhere.
TEST_F(CommandLineTest, AnUnusableProxyFailsTheTaskOnceWithoutItsPassword) {
  const std::string proxy = "socks4://user:pa55w0rd@127.0.0.1:1080";
  test::WriteFileBytes(work.File("proxy.ini"), "[network]\r\nproxy=" + proxy + "\r\n");
  const auto start = std::chrono::steady_clock::now();
  const Finished settings =
      Run({"download", "--folder", downloads.path(), "--config", work.File("proxy.ini"), "--name",
           "p", server.Url("/a/index.m3u8")});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(settings.status, 1);
  ASSERT_EQ(Lines(settings.out).size(), 1u) << settings.out;
  EXPECT_TRUE(Lines(settings.out)[0].starts_with("failed p ")) << settings.out;
  EXPECT_NE(settings.out.find("socks4://user:***@127.0.0.1:1080"), std::string::npos);
  EXPECT_EQ(server.RequestCount("/a/index.m3u8"), 0);

  const Finished option = Run(Download({"--proxy", proxy, server.Url("/a/index.m3u8")}));
  EXPECT_EQ(option.status, 2);
  for (const Finished* run : {&settings, &option}) {
    EXPECT_EQ(run->out.find("pa55w0rd"), std::string::npos) << run->out;
    EXPECT_EQ(run->err.find("pa55w0rd"), std::string::npos) << run->err;
  }
}

// Over TLS a cookie goes only to a server whose certificate checks out: a self-signed one for
// another name gets nothing and the task says why; the authority given with --ca-file (or the
// settings' ca_file) makes its servers trusted; --verify-certificates checks every server.
TEST_F(CommandLineTest, CertificatesAreCheckedWhereSecretsTravel) {
  test::LocalServer selfSigned{{.root = streams_->path(), .tls = true}};
  const test::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  test::LocalServer companySigned{{.root = streams_->path(),
                                   .tls = true,
                                   .certificate = certificates.certificate(),
                                   .key = certificates.key()}};
  ASSERT_TRUE(selfSigned.ok());
  ASSERT_TRUE(companySigned.ok());
  const std::string cookie = "Cookie: sid=s3cret";

  const Finished open = Run(Download({"--name", "open", selfSigned.Url("/a/index.m3u8")}));
  EXPECT_EQ(open.status, 0) << open.err;
  const int openRequests = selfSigned.RequestCount("/a/index.m3u8");

  const Finished refused =
      Run(Download({"--name", "refused", "--header", cookie, selfSigned.Url("/a/index.m3u8")}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("127.0.0.1"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("未发送"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("s3cret"), std::string::npos) << refused.out;

  const Finished checked = Run(
      Download({"--name", "checked", "--verify-certificates", selfSigned.Url("/a/index.m3u8")}));
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(selfSigned.RequestCount("/a/index.m3u8"), openRequests) << "a refused run reached it";

  const Finished trusted =
      Run(Download({"--name", "trusted", "--header", cookie, "--ca-file", certificates.authority(),
                    companySigned.Url("/a/index.m3u8")}));
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_NE(companySigned.LastRequest("/a/seg-0.ts").find(cookie), std::string::npos);
  test::WriteFileBytes(work.File("ca.ini"),
                       "[network]\r\nca_file=" + certificates.authority() +
                           "\r\nverify_certificates=\xd5\xe6\r\n");  // 真 in GBK
  const Finished fromSettings =
      Run({"download", "--folder", downloads.path(), "--config", work.File("ca.ini"), "--name",
           "settings", companySigned.Url("/a/index.m3u8")});
  EXPECT_EQ(fromSettings.status, 0) << fromSettings.err;
}

// A SOCKS5 proxy that resolves the names itself (socks5h): the made-up host name goes to the
// proxy, which carries the connections to the local server.
TEST_F(CommandLineTest, ASocksProxyThatResolvesNames) {
  test::LocalServer socks{{.root = streams_->path(), .socks = true}};
  ASSERT_TRUE(socks.ok());
  const std::string address =
      "http://stream.invalid:" + std::to_string(socks.port()) + "/a/index.m3u8";
  const Finished run =
      Run(Download({"--name", "socks", "--proxy",
                    "socks5h://127.0.0.1:" + std::to_string(socks.socksPort()), address}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NEAR(test::ProbeDuration(downloads.File("socks.mp4")), SourceSeconds("a", 3), 0.5);
  EXPECT_GT(socks.SocksConnectionCount(), 0);
}

// Without a display (Program unsets DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM): a word that
// is no command gets the usage, never a window.
TEST_F(CommandLineTest, UsageHelpAndVersion) {
  const std::vector<std::vector<std::string>> bad = {
      {"download"},
      {"download", "--threads", "0", "http://h/a.m3u8"},
      {"download", "--attempts", "x", "http://h/a.m3u8"},
      {"download", "--bogus", "http://h/a.m3u8"},
      {"download", "--folder"},
      {"--frobnicate"},
      {"foo"},
      {"downlaod", "http://h/a.m3u8"},
      {"--name", "x", "http://h/a.m3u8", "--threads", "0"},
      {"list"},
      {"list", "http://h/a.m3u8", "--input", "-"},
  };
  for (const auto& words : bad) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const Finished run = Run(words);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: vantrel download"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  for (const char* word : {"-h", "--help", "help"}) {
    SCOPED_TRACE(word);
    const Finished help = Run({word});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: vantrel download")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  // A bad wish names its option.
  for (const char* option : {"--quality", "--audio-lang"}) {
    const Finished run = Run({"download", option, "hd p", "http://h/a.m3u8"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with(std::string("vantrel: ") + option)) << run.err;
  }
  const Finished version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Vantrel " VANTREL_VERSION "\n");
}

// An address as the first word downloads it as "download" would, with the options before or
// after it; the merge happens though the settings file has it off (that box is the window's),
// and progress off a terminal is plain lines.
TEST_F(CommandLineTest, ABareAddressDownloadsAndMergesWhateverTheSettingsSay) {
  // [选择框] 选择框_合并视频=假, in GBK as the settings file holds it.
  test::WriteFileBytes(work.File("no-merge.ini"),
                       "[\xd1\xa1\xd4\xf1\xbf\xf2]\r\n"
                       "\xd1\xa1\xd4\xf1\xbf\xf2_\xba\xcf\xb2\xa2\xca\xd3\xc6\xb5=\xbc\xd9\r\n");
  // A late segment keeps the task downloading for a while, to be seen.
  ScriptedResponse late;
  late.body = test::ReadFileBytes(streams_->File("a/seg-2.ts"));
  late.delaySeconds = 1;
  server.Script("/a/seg-2.ts", {late});
  const std::string address = server.Url("/a/index.m3u8");
  const Finished run = Run({"--config", work.File("no-merge.ini"), address, "--folder",
                            downloads.path(), "--name", "bare"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "done bare " + address + " " + downloads.File("bare.mp4") + "\n");
  EXPECT_NEAR(test::ProbeDuration(downloads.File("bare.mp4")), SourceSeconds("a", 3), 0.5);
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\033["), std::string::npos) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(),
                   [](const std::string& line) { return line.starts_with("[1/1] bare 下载中 "); }),
      lines.end())
      << run.err;
}

// On a terminal the task's line is redrawn in place with the percentage, the bytes that
// arrived of the estimated whole, the speed and the time left.
TEST_F(CommandLineTest, OnATerminalOneLiveLineShowsTheFigures) {
  // One thread, and later segments that come late: the figures have a speed and a whole to
  // show while the last one is awaited.
  ScriptedResponse late;
  late.body = test::ReadFileBytes(streams_->File("a/seg-1.ts"));
  late.delaySeconds = 1;
  server.Script("/a/seg-1.ts", {late});
  late.body = test::ReadFileBytes(streams_->File("a/seg-2.ts"));
  late.delaySeconds = 1.5;
  server.Script("/a/seg-2.ts", {late});
  const std::string address = server.Url("/a/index.m3u8");
  const Finished run = RunOnTerminal(Download({"--name", "live", "--threads", "1", address}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("done live " + address), std::string::npos) << run.out;
  const std::regex figures(
      "\r\033\\[K\\[1/1\\] live \\d{1,3}%  [\\d.]+ [KMG]?B / [\\d.]+ [KMG]?B  [\\d.]+ [KMG]?B/s  "
      "剩余 "
      "\\d+:\\d\\d:\\d\\d");
  EXPECT_TRUE(std::regex_search(run.out, figures)) << run.out;
}

TEST_F(CommandLineTest, CtrlCStopsAndKeepsTheTaskFolder) {
  AnswerSlowlyOnce("a/seg-2.ts");
  const std::string address = server.Url("/a/index.m3u8");
  const Program program(Download({"--name", "cut", address}), {}, work);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(downloads.File("cut/seg-1.ts")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(downloads.File("cut/seg-1.ts")));
  program.Signal(SIGINT);
  const Finished run = program.Wait();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(run.out.starts_with("failed cut " + address + " ")) << run.out;
  // The way on is the same command; no window's button is named.
  EXPECT_NE(run.err.find("已中断，再次运行同一命令即可继续下载"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("全部开始"), std::string::npos) << run.err;
  // What arrived stays for a later run; nothing claims to be the video.
  EXPECT_EQ(test::ReadFileBytes(downloads.File("cut/seg-0.ts")),
            test::ReadFileBytes(streams_->File("a/seg-0.ts")));
  EXPECT_FALSE(fs::exists(downloads.File("cut.mp4")));

  // The same command again continues the same folder under the same name.
  const Finished again = Run(Download({"--name", "cut", address}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "done cut " + address + " " + downloads.File("cut.mp4") + "\n");
  EXPECT_NE(again.err.find("继续未完成的下载：cut"), std::string::npos) << again.err;
  EXPECT_EQ(server.RequestCount("/a/seg-0.ts"), 1);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("cut.mp4")), SourceSeconds("a", 3), 0.5);

  // Once more after it succeeded: the video it made is the answer, and nothing is asked for.
  const int requests = server.RequestCount("/a/index.m3u8") + server.RequestCount("/a/seg-0.ts");
  const Finished done = Run(Download({"--name", "cut", address}));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "done cut " + address + " " + downloads.File("cut.mp4") + "\n");
  EXPECT_FALSE(fs::exists(downloads.File("cut_2")));
  EXPECT_FALSE(fs::exists(downloads.File("cut_2.mp4")));
  EXPECT_EQ(server.RequestCount("/a/seg-0.ts") + server.RequestCount("/a/index.m3u8"), requests);
}

// The same command run twice at once: the second leaves the first's folder alone.
TEST_F(CommandLineTest, ASecondRunOfTheSameTaskNeverSpoilsTheFirst) {
  ScriptedResponse slow;
  slow.body = test::ReadFileBytes(streams_->File("a/seg-2.ts"));
  slow.delaySeconds = 4;
  server.Script("/a/seg-2.ts", {slow});
  const std::string address = server.Url("/a/index.m3u8");
  test::TempDir secondWork;
  const Program first(Download({"--name", "twice", address}), {}, work);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Finished second = Program(Download({"--name", "twice", address}), {}, secondWork).Wait();
  const Finished whole = first.Wait();

  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "done twice " + address + " " + downloads.File("twice.mp4") + "\n");
  EXPECT_NEAR(test::ProbeDuration(downloads.File("twice.mp4")), SourceSeconds("a", 3), 0.5);
  EXPECT_EQ(test::DecodeErrors(downloads.File("twice.mp4")), "");
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.out, "failed twice " + address + " 任务目录正被另一个下载使用：" +
                            downloads.File("twice/") + "\n");
  EXPECT_FALSE(fs::exists(downloads.File("twice_2")));
}

// SIGTERM while the transcoder runs ends it at once: no video, no "done" line, the pieces kept;
// the next run merges them without asking the server for any.
TEST_F(CommandLineTest, ATerminatedMergeLeavesNoVideoAndTheRerunMergesThePieces) {
  const std::string tools = work.File("tools");
  fs::create_directories(tools);
  // A transcoder that takes its time and leaves a half-written output behind.
  test::WriteFileBytes(tools + "/ffmpeg",
                       "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\n"
                       "sleep 60 &\necho $! > '" +
                           work.File("sleeper.pid") + "'\nwait\n");
  fs::permissions(tools + "/ffmpeg", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (tools + ":" + path).c_str(), 1);
  const std::string address = server.Url("/a/index.m3u8");
  const Program program(Download({"--name", "term", address}), {}, work);
  setenv("PATH", path.c_str(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(work.File("sleeper.pid")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(work.File("sleeper.pid")));
  const auto signalled = std::chrono::steady_clock::now();
  program.Signal(SIGTERM);
  const Finished run = program.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(run.out.find("done"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(downloads.File("term.mp4")));
  EXPECT_FALSE(fs::exists(downloads.File("term.mp4.part")));
  // The transcoder's own children went with it.
  const std::string sleeper = test::ReadFileBytes(work.File("sleeper.pid"));
  const std::string status =
      test::ReadFileBytes("/proc/" + sleeper.substr(0, sleeper.find('\n')) + "/stat");
  EXPECT_TRUE(status.empty() || status.find(") Z") != std::string::npos) << status;

  const int segments = server.RequestCount("/a/seg-0.ts") + server.RequestCount("/a/seg-1.ts") +
                       server.RequestCount("/a/seg-2.ts");
  const Finished again = Run(Download({"--name", "term", address}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "done term " + address + " " + downloads.File("term.mp4") + "\n");
  EXPECT_EQ(server.RequestCount("/a/seg-0.ts") + server.RequestCount("/a/seg-1.ts") +
                server.RequestCount("/a/seg-2.ts"),
            segments);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("term.mp4")), SourceSeconds("a", 3), 0.5);
}

TEST_F(CommandLineTest, AKilledRunResumesFetchingOnlyWhatWasMissing) {
  // The last segment answers slowly the first time, so the kill lands mid-download.
  AnswerSlowlyOnce("a/seg-2.ts");
  const std::string address = server.Url("/a/index.m3u8");
  // No name: each run names its task by the clock, and the second finds the first's folder.
  const std::vector<std::string> words = Download({address});
  std::string folder;
  {
    const Program first(words, {}, work);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int recorded = 0;
    // The playlist and the first two segments: all but the slow one.
    while (recorded < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (const auto& entry : fs::directory_iterator(downloads.path())) {
        folder = entry.path().filename().string();
        const std::string manifest = test::ReadFileBytes(entry.path() / ".vantrel-task");
        recorded = 0;
        for (std::size_t at = manifest.find("\nstored\t"); at != std::string::npos;
             at = manifest.find("\nstored\t", at + 1)) {
          ++recorded;
        }
      }
    }
    ASSERT_EQ(recorded, 3) << "the first run did not store its first entries";
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait().status, 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(downloads.File(folder + "/seg-0.ts")));

  const Finished second = Run(words);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "done " + folder + " " + address + " " + downloads.File(folder + ".mp4") + "\n");
  EXPECT_NE(second.err.find("继续未完成的下载"), std::string::npos) << second.err;
  // Each stored piece was fetched once; only the one cut off was asked for again.
  EXPECT_EQ(server.RequestCount("/a/seg-0.ts"), 1);
  EXPECT_EQ(server.RequestCount("/a/seg-1.ts"), 1);
  EXPECT_EQ(server.RequestCount("/a/seg-2.ts"), 2);
  const std::string video = downloads.File(folder + ".mp4");
  EXPECT_NEAR(test::ProbeDuration(video), SourceSeconds("a", 3), 0.5);
  EXPECT_EQ(test::DecodeErrors(video), "");
}

// "vantrel list" and --quality: what a master offers and which variant a download takes.
class StreamChoiceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  Finished Run(const std::vector<std::string>& words) { return Program(words, {}, work).Wait(); }

  void Serve(const std::string& path, const std::string& body) {
    ScriptedResponse answer;
    answer.body = body;
    server.Script(path, {answer});
  }

  test::TempDir work;
  test::TempDir downloads;
  test::TempDir streams;
  test::LocalServer server{{.root = streams.path()}};
};

// The master lists its variants in no order; renditions name playlists that are never fetched.
constexpr const char* kListedMaster =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
    "URI=\"audio/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de-DE\","
    "URI=\"audio/de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"中文\",LANGUAGE=\"zh\",URI=\"subs/"
    "zh.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",INSTREAM-ID=\"CC1\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\","
    "AUDIO=\"aud\"\nq360/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,FRAME-RATE=29.970,"
    "CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"aud\"\nq720/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=854x480,CODECS=\"avc1.4d401f,mp4a.40.2\","
    "AUDIO=\"aud\"\nq480/index.m3u8\n";

TEST_F(StreamChoiceCommandTest, ListPrintsTheVariantsBestFirstAndFetchesOnlyThePlaylist) {
  Serve("/m/master.m3u8", kListedMaster);
  const std::string address = server.Url("/m/master.m3u8");
  const std::string listing =
      "主播放列表：" + address +
      "\n"
      "视频流 3 个，从高到低：\n"
      "  视频流 2：1280x720，带宽 2500 kbit/s，帧率 29.97，编码 avc1.64001f,mp4a.40.2\n"
      "  视频流 3：854x480，带宽 1200 kbit/s，编码 avc1.4d401f,mp4a.40.2\n"
      "  视频流 1：640x360，带宽 800 kbit/s，编码 avc1.4d401e,mp4a.40.2\n"
      "其他媒体 4 个：\n"
      "  AUDIO，组 aud，语言 en，名称 English，默认，有自己的播放列表\n"
      "  AUDIO，组 aud，语言 de-DE，名称 Deutsch，非默认，有自己的播放列表\n"
      "  SUBTITLES，组 subs，语言 zh，名称 中文，非默认，有自己的播放列表\n"
      "  CLOSED-CAPTIONS，组 cc，语言 未标明，名称 CC1，非默认，在视频流中\n";
  const struct {
    std::vector<std::string> wishes;
    std::string chosen;
  } cases[] = {
      {{},
       "选择视频流 2：1280x720，带宽 2500 kbit/s，帧率 29.97，编码 avc1.64001f,mp4a.40.2\n"
       "选择音轨：English（en）\n"},
      {{"--quality", "480p", "--audio-lang", "de"},
       "选择视频流 3：854x480，带宽 1200 kbit/s，编码 avc1.4d401f,mp4a.40.2\n"
       "选择音轨：Deutsch（de-DE）\n"},
      {{"--quality=1000k", "--audio-lang", "fr"},
       "选择视频流 1：640x360，带宽 800 kbit/s，编码 avc1.4d401e,mp4a.40.2\n"
       "没有 fr 语言的音轨，使用默认音轨\n"
       "选择音轨：English（en）\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.wishes));
    std::vector<std::string> words{"list", "--config", work.File("none.ini")};
    words.insert(words.end(), c.wishes.begin(), c.wishes.end());
    words.push_back(address);
    const Finished run = Run(words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, listing + c.chosen);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(server.RequestOrder(), std::vector<std::string>(std::size(cases), "/m/master.m3u8"));

  // A media playlist: its segments, their length, and whether it has ended.
  const std::string media =
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\na.ts\n#EXTINF:4.0,\nb.ts\n"
      "#EXTINF:2.5,\nc.ts\n";
  Serve("/vod/index.m3u8", media + "#EXT-X-ENDLIST\n");
  Serve("/live/index.m3u8", media);
  const Finished vod =
      Run({"list", "--config", work.File("none.ini"), server.Url("/vod/index.m3u8")});
  EXPECT_EQ(vod.status, 0) << vod.err;
  EXPECT_EQ(vod.out, "媒体播放列表：" + server.Url("/vod/index.m3u8") +
                         "\n分段 3 个，总时长 10.5 秒，点播（有 #EXT-X-ENDLIST）\n");
  const Finished live =
      Run({"list", "--config", work.File("none.ini"), server.Url("/live/index.m3u8")});
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(live.out, "媒体播放列表：" + server.Url("/live/index.m3u8") +
                          "\n分段 3 个，总时长 10.5 秒，直播（没有 #EXT-X-ENDLIST）\n");
  EXPECT_EQ(server.RequestCount("/vod/a.ts") + server.RequestCount("/live/a.ts"), 0);
}

TEST_F(StreamChoiceCommandTest, ListSaysWhyAnAddressCannotBeRead) {
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/a.m3u8", "连接被拒绝"},
      {server.Url("/missing.m3u8"), "服务器返回 HTTP 404"},
      {"ftp://127.0.0.1/a.m3u8", "不是 http(s) 地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const Finished run = Run({"list", "--config", work.File("none.ini"), c.address});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

TEST_F(StreamChoiceCommandTest, AQualityWishDownloadsThatVariant) {
  for (const char* size : {"640x360", "854x480", "1280x720"}) {
    const std::string folder = streams.File(std::string("q") + std::strchr(size, 'x'));
    fs::create_directories(folder);
    ASSERT_TRUE(test::MakeStream(folder, {.videoSize = size}));
  }
  test::WriteFileBytes(
      streams.File("master.m3u8"),
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nqx360/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\nqx720/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=854x480\nqx480/index.m3u8\n");
  const std::string address = server.Url("/master.m3u8");
  const Finished run = Run({"download", "--folder", downloads.path(), "--config",
                            work.File("none.ini"), "--name", "q", "--quality", "480p", address});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "done q " + address + " " + downloads.File("q.mp4") + "\n");
  EXPECT_EQ(server.RequestCount("/qx480/seg-0.ts"), 1);
  EXPECT_EQ(server.RequestCount("/qx720/seg-0.ts") + server.RequestCount("/qx360/seg-0.ts"), 0);
  EXPECT_EQ(test::ProbeVideoHeight(downloads.File("q.mp4")),
            test::ProbeVideoHeight(streams.File("qx480/seg-0.ts")));
}

// A master with two subtitle renditions (English made by ffmpeg from an .srt, Chinese written
// with X-TIMESTAMP-MAP): each reaches the video as a mov_text track with its ISO 639-2 language
// and its name, and lies beside it as "<name>.<language>.vtt", at the times its source gives.
class SubtitledStreamTest : public CommandLineTest {
 protected:
  static void SetUpTestSuite() {
    streams_ = new test::TempDir;
    ASSERT_TRUE(test::MakeSubtitledStream(streams_->File("subs")));
  }

  const std::string master = server.Url("/subs/master.m3u8");
};

std::string CueTimeText(double seconds) {
  const long long milliseconds = std::llround(seconds * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", milliseconds / 3600000,
                milliseconds / 60000 % 60, milliseconds / 1000 % 60, milliseconds % 1000);
  return text;
}

// The WebVTT file of the cues, as the joined file is written.
std::string WebVttOf(const std::vector<test::SourceCue>& cues) {
  std::string text = "WEBVTT\n";
  for (const test::SourceCue& cue : cues) {
    text += "\n" + CueTimeText(cue.start) + " --> " + CueTimeText(cue.end) +
            (cue.settings.empty() ? "" : " " + cue.settings) + "\n" + cue.text + "\n";
  }
  return text;
}

// "<start> <end>" per cue, as test::ProbeSubtitleSamples gives them.
std::string SamplesOf(const std::vector<test::SourceCue>& cues) {
  std::string samples;
  for (const test::SourceCue& cue : cues) {
    char line[64];
    std::snprintf(line, sizeof line, "%.3f %.3f\n", cue.start, cue.end);
    samples += line;
  }
  return samples;
}

TEST_F(SubtitledStreamTest, EveryRenditionInTheVideoAndBesideIt) {
  const Finished run = Run(Download({"--name", "ep", "--delete-pieces", master}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string video = downloads.File("ep.mp4");
  EXPECT_EQ(test::ProbeStreamTypes(video), "video\naudio\nsubtitle\nsubtitle\n");
  EXPECT_EQ(test::ProbeSubtitleStreams(video), "mov_text,eng,English\nmov_text,zho,中文\n");
  EXPECT_EQ(test::ProbeSubtitleSamples(video, 0), SamplesOf(test::kEnglishCues));
  EXPECT_EQ(test::ProbeSubtitleSamples(video, 1), SamplesOf(test::kChineseCues));
  EXPECT_EQ(test::ReadFileBytes(downloads.File("ep.en.vtt")), WebVttOf(test::kEnglishCues));
  EXPECT_EQ(test::ReadFileBytes(downloads.File("ep.zh-Hans.vtt")), WebVttOf(test::kChineseCues));
  EXPECT_NE(run.err.find("字幕：中文（zh-Hans）"), std::string::npos) << run.err;
  // The pieces went with the task folder; the subtitle files stay with the video.
  EXPECT_FALSE(fs::exists(downloads.File("ep")));
}

// Subtitles never cost the video: a subtitle segment that never comes is left out.
TEST_F(SubtitledStreamTest, ASubtitleSegmentThatFailsIsLeftOut) {
  ScriptedResponse missing;
  missing.status = 404;
  server.Script("/subs/zh/seg-0.vtt", {missing});
  const Finished run = Run(Download({"--name", "gap", "--sub-lang", "zh,en", master}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("文件下载失败:seg-0.vtt，已跳过"), std::string::npos) << run.err;
  EXPECT_EQ(test::ProbeStreamTypes(downloads.File("gap.mp4")),
            "video\naudio\nsubtitle\nsubtitle\n");
  EXPECT_TRUE(fs::exists(downloads.File("gap.en.vtt")));
}

TEST_F(SubtitledStreamTest, SubLangTakesTheLanguagesAskedForAndNoSubsNone) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string streams;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"en", {"--sub-lang", "en"}, "mov_text,eng,English\n", {"en.en.vtt"}},
      {"zh", {"--sub-lang", "ZH,fr"}, "mov_text,zho,中文\n", {"zh.zh-Hans.vtt"}},
      {"none", {"--no-subs"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Reset();
    std::vector<std::string> words{"--name", c.name};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(master);
    const Finished run = Run(Download(words));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ProbeSubtitleStreams(downloads.File(c.name + ".mp4")), c.streams);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(downloads.path())) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(c.name + ".") && file.ends_with(".vtt")) {
        files.push_back(file);
      }
    }
    EXPECT_EQ(files, c.files);
    // A rendition not taken is never asked for.
    // (Read once by the parse and once more as the task's entry.)
    EXPECT_EQ(server.RequestCount("/subs/zh/index.m3u8"), c.name == "zh" ? 2 : 0);
  }
}

}  // namespace
}  // namespace vantrel
