#include "net/curl_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::net {
namespace {

using Lines = std::vector<std::string>;

// Windows puts CR LF between the lines it copies.
std::string WithCrLf(std::string_view text) {
  std::string result;
  for (const char c : text) {
    result += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return result;
}

Lines HeaderLines(const HeaderFields& fields) {
  Lines lines;
  for (const HeaderField& field : fields) {
    lines.push_back(field.name + ": " + field.value);
  }
  return lines;
}

TEST(CurlCommandRead, TakesTheAddressAndHeadersOfBrowserCommands) {
  struct Case {
    const char* name;
    std::string command;
    std::string url;
    Lines headers;
  };
  const Case cases[] = {
      {"Chrome bash: line continuations, $'...' with an escaped quote and UTF-8 bytes",
       R"cmd(curl 'https://cdn.example.com/hls/index.m3u8?token=abc' \
  -H 'accept: */*' \
  -H 'accept-language: zh-CN,zh;q=0.9,en;q=0.8' \
  -b $'sid=abc; name=O\'Brien' \
  -H 'origin: https://www.example.com' \
  -H 'referer: https://www.example.com/' \
  -H 'sec-ch-ua: "Chromium";v="118", "Not=A?Brand";v="99"' \
  -H 'sec-ch-ua-mobile: ?0' \
  -H $'x-title: caf\xc3\xa9' \
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)' \
  --compressed)cmd",
       "https://cdn.example.com/hls/index.m3u8?token=abc",
       {"accept: */*", "accept-language: zh-CN,zh;q=0.9,en;q=0.8", "Cookie: sid=abc; name=O'Brien",
        "origin: https://www.example.com", "referer: https://www.example.com/",
        R"(sec-ch-ua: "Chromium";v="118", "Not=A?Brand";v="99")", "sec-ch-ua-mobile: ?0",
        "x-title: café",
        "user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)"}},
      {"Chrome cmd: ^\"...^\", ^\\^\" inner quotes, ^& and ^%^, caret continuations, CR LF",
       WithCrLf(R"cmd(curl ^"https://cdn.example.com/hls/index.m3u8?token=abc^&sig=a^%^2Fb^" ^
  -H ^"accept: */*^" ^
  -H ^"accept-language: zh-CN,zh;q=0.9^" ^
  -b ^"sid=abc; theme=dark^" ^
  -H ^"referer: https://www.example.com/^" ^
  -H ^"sec-ch-ua: ^\^"Chromium^\^";v=^\^"118^\^", ^\^"Not=A?Brand^\^";v=^\^"99^\^"^" ^
  -H ^"user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36^" ^
  --compressed
)cmd"),
       "https://cdn.example.com/hls/index.m3u8?token=abc&sig=a%2Fb",
       {"accept: */*", "accept-language: zh-CN,zh;q=0.9", "Cookie: sid=abc; theme=dark",
        "referer: https://www.example.com/",
        R"(sec-ch-ua: "Chromium";v="118", "Not=A?Brand";v="99")",
        "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"}},
      {"Chrome cmd: backslashes before a quote and at the end, %^ alone",
       R"cmd(curl ^"https://x.example/a%^41^" -H ^"x-q: a^\^\^\^"b^" -H ^"x-end: a^\^\^" -H x-amp:c^&d -H x-tail:a\\)cmd",
       "https://x.example/a%41",
       {R"(x-q: a\"b)", R"(x-end: a\)", "x-amp: c&d", R"(x-tail: a\\)"}},
      {"older Chrome cmd on one line: plain quotes with \\\" inside",
       R"cmd(curl "https://cdn.example.com/hls/index.m3u8?a=1&b=2" -H "Accept: */*" -H "sec-ch-ua: \"Chromium\";v=\"118\"" -H "Cookie: sid=abc" --compressed)cmd",
       "https://cdn.example.com/hls/index.m3u8?a=1&b=2",
       {"Accept: */*", R"(sec-ch-ua: "Chromium";v="118")", "Cookie: sid=abc"}},
      {"older Chrome cmd over caret-continued lines: a caret inside quotes is a byte",
       WithCrLf(R"cmd(curl "https://cdn.example.com/hls/index.m3u8?a=1&b=2" ^
  -H "sec-ch-ua: \"Chromium\";v=\"118\"" ^
  -H "x-caret: a^b" ^
  --compressed)cmd"),
       "https://cdn.example.com/hls/index.m3u8?a=1&b=2",
       {R"(sec-ch-ua: "Chromium";v="118")", "x-caret: a^b"}},
      {"Firefox POSIX: -H 'Cookie: ...' and --compressed",
       "curl 'https://media.example.org/vod/index.m3u8' --compressed -H 'User-Agent: Mozilla/5.0 "
       "(X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0' -H 'Accept: */*' -H "
       "'Accept-Language: en-US,en;q=0.5' -H 'Accept-Encoding: gzip, deflate, br' -H 'Origin: "
       "https://www.example.org' -H 'Connection: keep-alive' -H 'Referer: "
       "https://www.example.org/' -H 'Cookie: sid=abc; pref=1' -H 'Sec-Fetch-Dest: empty' -H "
       "'Sec-Fetch-Mode: cors' -H 'Sec-Fetch-Site: same-site'",
       "https://media.example.org/vod/index.m3u8",
       {"User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
        "Accept: */*", "Accept-Language: en-US,en;q=0.5", "Origin: https://www.example.org",
        "Referer: https://www.example.org/", "Cookie: sid=abc; pref=1", "Sec-Fetch-Dest: empty",
        "Sec-Fetch-Mode: cors", "Sec-Fetch-Site: same-site"}},
      {"Firefox Windows",
       WithCrLf(R"cmd(curl ^"https://media.example.org/vod/index.m3u8^" ^
  --compressed ^
  -H ^"User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0^" ^
  -H ^"Accept: */*^" ^
  -H ^"Accept-Encoding: gzip, deflate, br^" ^
  -H ^"Referer: https://www.example.org/watch?v=1^&t=2^" ^
  -H ^"Cookie: sid=abc; pref=^%^7B^%^7D^" ^
  -H ^"If-None-Match: ^\^"abc^\^"^")cmd"),
       "https://media.example.org/vod/index.m3u8",
       {"User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 "
        "Firefox/120.0",
        "Accept: */*", "Referer: https://www.example.org/watch?v=1&t=2",
        "Cookie: sid=abc; pref=%7B%7D"}},
      {"-b, -A, -e and -u (RFC 7617's example) become fields; two -b are joined",
       "curl -b 'a=1' -A 'Agent/1.0' -e 'https://www.example.com/;auto' -u 'Aladdin:open sesame' "
       "-b 'b=2' https://x.example/a.m3u8",
       "https://x.example/a.m3u8",
       {"Cookie: a=1; b=2", "User-Agent: Agent/1.0", "Referer: https://www.example.com/",
        "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}},
      {"fields that would break our requests are dropped",
       "curl https://x.example/a.m3u8 -H 'Accept-Encoding: gzip' -H 'host: x.example' "
       "-H 'Content-Length: 0' -H 'Connection: close' -H 'Range: bytes=0-' "
       "-H 'If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT' -H 'if-range: \"e\"' "
       "-H ':authority: x.example' -H 'X-Kept: 1'",
       "https://x.example/a.m3u8",
       {"X-Kept: 1"}},
      {"curl's header rules: Name; is empty, Name: sends nothing; a later value replaces, Cookie "
       "joins",
       "curl https://x.example/a -H 'X-Empty;' -H 'Accept:' -H 'X-A: 1' -H 'Cookie: a=1' "
       "-H 'x-a:  2 ' -H 'cookie: b=2'",
       "https://x.example/a",
       {"X-Empty: ", "X-A: 2", "Cookie: a=1; b=2"}},
      {"bash quoting, clusters, attached arguments, --url, ignored and unknown flags",
       R"cmd(curl -sSL -XGET -H'X-A: b' --url "https://x.example/\$a\"b" -H X-B:\ c\ d \
  -H $'X-U: \u4e2d\t\x41\101\q' -H "X-D: a\b" -o out.ts --max-time 30 --foo -H 'X-C: '''1 --bar)cmd",
       R"(https://x.example/$a"b)",
       {"X-A: b", "X-B: c d", "X-U: 中\tAA\\q", R"(X-D: a\b)", "X-C: 1"}},
      {"byte order mark, curl.exe and a scheme in capitals",
       "\xEF\xBB\xBF \r\n CURL.EXE HTTPS://X.example/A.m3u8\r\n",
       "https://X.example/A.m3u8",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurlCommandReading reading = ReadCurlCommand(c.command);
    EXPECT_EQ(reading.error, "");
    ASSERT_TRUE(reading.command.has_value());
    EXPECT_EQ(reading.command->url, c.url);
    EXPECT_EQ(HeaderLines(reading.command->headers), c.headers);
  }
}

TEST(CurlCommandRead, RefusesWhatItCannotDownloadAsTheUserMeant) {
  struct Case {
    const char* name;
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"unterminated single quote", "curl 'https://x.example/a.m3u8", "curl 命令的引号不成对"},
      {"unterminated $'...'", R"(curl https://x.example/a -H $'a: b\')", "curl 命令的引号不成对"},
      {"unterminated quote, cmd", R"(curl ^"https://x.example/a^" -H ^"a: b)",
       "curl 命令的引号不成对"},
      {"no address", "curl -H 'accept: */*' --compressed", "curl 命令没有下载地址"},
      {"two addresses", "curl https://a.example/1.m3u8 'https://b.example/2.m3u8'",
       "curl 命令有两个地址"},
      {"--data-raw",
       R"(curl 'https://x.example/api' -H 'content-type: application/json' --data-raw '{"a":1}')",
       "curl 命令带有请求体（--data-raw），无法下载"},
      {"-d with its argument attached", "curl https://x.example/a -dx=1",
       "curl 命令带有请求体（-d），无法下载"},
      {"-F", "curl https://x.example/a -F 'f=@a.ts'", "curl 命令带有请求体（-F），无法下载"},
      {"-X POST", "curl -X POST https://x.example/a", "只支持 GET 请求：POST"},
      {"-XPUT", "curl -XPUT https://x.example/a", "只支持 GET 请求：PUT"},
      {"-I in a cluster", "curl -sI https://x.example/a", "只支持 GET 请求：HEAD"},
      {"unknown long option before a word", "curl --foo bar https://x.example/a",
       "不认识的 curl 选项：--foo"},
      {"unknown short option before a word", "curl -z 'Sat, 01 Jan 2000' https://x.example/a",
       "不认识的 curl 选项：-z"},
      {"unknown short option with more letters", "curl -sz1 https://x.example/a",
       "不认识的 curl 选项：-z"},
      {"header without a colon", "curl https://x.example/a -H 'xyz'", "请求头缺少冒号：xyz"},
      {"header name that is not a token", "curl https://x.example/a -H 'bad name: x'",
       "请求头的名字不合规：bad"},
      {"line break in a value, written cmd's way (caret, line break, line break)",
       WithCrLf("curl ^\"https://x.example/a^\" -H ^\"x-a: 1^\n\n2^\""),
       "请求头的值含有控制字符：x-a"},
      {"control bytes written as escapes", R"(curl 'https://x.example/a' -H $'X-Token: a\x01b')",
       "请求头的值含有控制字符：X-Token"},
      {"ftp address", "curl ftp://x", "只支持 http 和 https 地址：ftp://x"},
      {"address without a scheme", "curl example.com/a.m3u8",
       "只支持 http 和 https 地址：example.com/a.m3u8"},
      {"blank in the address", "curl 'https://x.example/a b'", "下载地址含有空白或控制字符"},
      {"unquoted pipe", "curl https://x.example/a | sh", "curl 命令含有 shell 语法：|"},
      {"unquoted ampersand", "curl https://x.example/a?b=1&c=2", "curl 命令含有 shell 语法：&"},
      {"command substitution in double quotes", R"cmd(curl "https://x.example/$(id)")cmd",
       "curl 命令含有 shell 语法：$("},
      {"unescaped ampersand, cmd", R"(curl ^"https://x.example/a^" & calc)",
       "curl 命令含有 shell 语法：&"},
      {"cookie file", "curl -b cookies.txt https://x.example/a",
       "-b 给出的是 cookie 文件，不是 cookie：cookies.txt"},
      {"-u without a password", "curl -u alice https://x.example/a", "-u 没有给出密码"},
      {"byte range", "curl -r 0-99 https://x.example/a",
       "curl 命令带有字节范围（-r），范围由本程序决定"},
      {"option without its argument", "curl https://x.example/a -H", "curl 选项缺少参数：-H"},
      {"not curl", "wget https://x.example/a", "不是 curl 命令"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurlCommandReading reading = ReadCurlCommand(c.command);
    EXPECT_FALSE(reading.command.has_value());
    EXPECT_EQ(reading.error, c.error);
  }
}

TEST(CurlCommandRead, ErrorsNeverHoldACookieOrPassword) {
  const char* const commands[] = {
      "curl -b 'sid=S3CRET' -H 'Cookie sid=S3CRET' https://x.example/a",
      "curl -H 'Cookie sid=S3CRET: 1' https://x.example/a",
      "curl -H 'authorization;S3CRET' https://x.example/a",
      "curl -H $'Cookie: sid=S3CRET\\nX: 1' https://x.example/a",
      "curl -H 'Cookie: sid=S3CRET' -X POST https://x.example/a",
      "curl -u 'alice:S3CRET' https://a.example/1 https://b.example/2",
      "curl -H 'Authorization: Bearer S3CRET' --data-raw 'x' https://x.example/a",
      R"(curl ^"https://x.example/a^" -b ^"sid=S3CRET^" -H ^"Cookie sid=S3CRET^")",
      // Carets inside single quotes belong to bash words: not read with cmd's rules.
      R"(curl -H 'Cookie: sid=S3CRET' -H 'X:^"^"')",
      "curl -H $'Cookie: sid=S3CRET\\x1bx' https://x.example/a",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const CurlCommandReading reading = ReadCurlCommand(command);
    EXPECT_FALSE(reading.command.has_value());
    EXPECT_NE(reading.error, "");
    EXPECT_EQ(reading.error.find("S3CRET"), std::string::npos) << reading.error;
  }
}

// The shell is told by the command's outer syntax: a bash command whose single-quoted words hold
// carets and quotes is bash's.
TEST(CurlCommandRead, CaretsInsideSingleQuotesKeepTheCommandBash) {
  const CurlCommandReading reading =
      ReadCurlCommand(R"(curl 'https://example.com/v/index.m3u8' -b 'sid="abc^"' --compressed)");
  ASSERT_TRUE(reading.command.has_value()) << reading.error;
  EXPECT_EQ(reading.command->url, "https://example.com/v/index.m3u8");
  EXPECT_EQ(HeaderLines(reading.command->headers), Lines{R"(Cookie: sid="abc^")"});
}

TEST(CurlCommandRead, ThousandsOfFieldsReadInLinearTime) {
  std::string command = "curl 'https://x.example/a.m3u8'";
  for (int i = 0; i < 20000; ++i) {
    command += " -H 'X-Field-" + std::to_string(i) + ": v'";
  }
  const auto start = std::chrono::steady_clock::now();
  const CurlCommandReading reading = ReadCurlCommand(command);
  ASSERT_TRUE(reading.command.has_value());
  EXPECT_EQ(reading.command->headers.size(), 20000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(CurlCommandIs, LooksAtTheFirstWordOnly) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"curl 'https://x.example/a'", true},
      {" \t\r\ncurl\thttps://x.example/a", true},
      {"\xEF\xBB\xBF"
       "CURL.EXE ^\"https://x.example/a^\"",
       true},
      {"curl", true},
      {"Curl.Exe\n", true},
      {"curly https://x.example/a", false},
      {"xcurl https://x.example/a", false},
      {"/usr/bin/curl https://x.example/a", false},
      {"curl.exe2 x", false},
      {"https://x.example/a", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsCurlCommand(c.text), c.expected);
  }
}

}  // namespace
}  // namespace vantrel::net
