#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/gbk.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

std::string Fixture(const std::string& name) {
  return test::ReadFileBytes(std::string(VANTREL_SETTINGS_DATA) + "/" + name);
}

// A line of the file as the program writes it.
std::string Line(std::string_view key, std::string_view value) {
  return ToGbk(ConcatText(key, "=", value, "\r\n"));
}

TEST(Settings, AFileWrittenByTheWindowReadsIntoTheRecordAndBackByteForByte) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  // config.ini as the window has always written it: GBK bytes, CR LF, the window's order, and
  // a network section a user added.
  const std::string original = Fixture("config.ini");
  test::WriteFileBytes(path, original);

  const Settings settings = ReadSettings(path, {});
  EXPECT_TRUE(settings.autoDownload);
  EXPECT_TRUE(settings.merge);
  EXPECT_FALSE(settings.openFolder);
  EXPECT_FALSE(settings.deletePieces);
  EXPECT_FALSE(settings.automaticName);
  EXPECT_EQ(settings.parseRetries, 3);
  EXPECT_EQ(settings.folder, "/home/用户/视频");
  EXPECT_EQ(settings.name, "第 1 集");
  EXPECT_EQ(settings.attempts, 7);
  EXPECT_EQ(settings.threads, 32);
  EXPECT_EQ(settings.address, "http://127.0.0.1/\"直播\"/index.m3u8");
  EXPECT_EQ(settings.connection.proxy, "socks5h://127.0.0.1:1080");

  WriteSettings(path, settings);
  EXPECT_EQ(test::ReadFileBytes(path), original);

  // A change rewrites its own line only.
  Settings changed = settings;
  changed.threads = 8;
  WriteSettings(path, changed);
  std::string expected = original;
  const std::string line = Line(kThreadsKey, "32");
  expected.replace(expected.find(line), line.size(), Line(kThreadsKey, "8"));
  EXPECT_EQ(test::ReadFileBytes(path), expected);
}

TEST(Settings, ANewFileListsElevenKeysInTheWindowsOrder) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  WriteSettings(path,
                {.threads = 20, .attempts = 5, .parseRetries = 5, .merge = true, .address = ""});
  // What the window has always written at its first close.
  EXPECT_EQ(test::ReadFileBytes(path), Fixture("first-close.ini"));
  // Without an address the file keeps the one it has.
  WriteSettings(path, {.address = std::nullopt});
  EXPECT_NE(test::ReadFileBytes(path).find(Line(kAddressKey, "")), std::string::npos);
}

TEST(Settings, TextsRoundTripThroughTheFilesEscapes) {
  struct Case {
    const char* name;
    std::string folder;
    std::string stored;    // the value as it stands in the file
    std::string restored;  // what reading gives
  };
  const Case cases[] = {
      {"two lines", "first\r\nsecond", "first><br><second", "first\r\nsecond"},
      {"quoted path", "\"/home/用户/视频\"", "#引号/home/用户/视频#引号", "\"/home/用户/视频\""},
      {"marker text comes back changed", "x#引号y><br><z", "x#引号y><br><z", "x\"y\r\nz"},
      {"outside GBK", "/视频😀", "/视频😀", "/视频😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteSettings(path, {.folder = c.folder});
    EXPECT_NE(test::ReadFileBytes(path).find(Line(kFolderKey, c.stored)), std::string::npos);
    EXPECT_EQ(ReadSettings(path, {}).folder, c.restored);
  }
}

TEST(Settings, AFileWrittenByHandKeepsTheDefaultsOfWhatItLeavesOut) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  // CR LF, keys in another order and case, blanks around values, a quoted value, a digit for
  // a check box, empty values and a key the program does not have.
  test::WriteFileBytes(path, Fixture("by-hand.ini"));
  const Settings defaults{.threads = 20, .attempts = 5, .merge = true, .deletePieces = true};
  const Settings read = ReadSettings(path, defaults);
  EXPECT_EQ(read.threads, 7);
  EXPECT_EQ(read.folder, "/srv/下载");
  EXPECT_EQ(read.attempts, 5);      // empty
  EXPECT_EQ(read.parseRetries, 3);  // missing
  EXPECT_TRUE(read.autoDownload);   // anything but 假 checks
  EXPECT_FALSE(read.merge);
  EXPECT_TRUE(read.deletePieces);  // empty
  EXPECT_FALSE(read.address.has_value());
  EXPECT_EQ(ReadSettings(dir.File("missing.ini"), defaults).threads, 20);
}

TEST(Settings, LongTextsComeBackCutAt10239Bytes) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  WriteSettings(path, {.name = std::string(12000, 'n')});
  EXPECT_EQ(ReadSettings(path, {}).name, std::string(10239, 'n'));
}

// The [network] section as a user writes it: GBK like the rest of the file.
TEST(Settings, TheNetworkSection) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  const auto read = [&](const std::string& lines) {
    test::WriteFileBytes(path, "[network]\r\n" + lines);
    return ReadSettings(path, {}).connection;
  };
  const net::Connection full = read(
      "proxy = socks5h://127.0.0.1:1080 \r\nverify_certificates=\xd5\xe6\r\n"
      "ca_file=/etc/\xb9\xab\xcb\xbe/ca.pem\r\n");
  EXPECT_EQ(full.proxy, "socks5h://127.0.0.1:1080");
  EXPECT_TRUE(full.verifyCertificates);
  EXPECT_EQ(full.caFile, "/etc/公司/ca.pem");
  struct Case {
    const char* value;
    bool verify;
  };
  const Case cases[] = {{"true", true},      {"YES", true}, {"1", true},
                        {"\xbc\xd9", false}, {"", false},   {"no", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(read(std::string("verify_certificates=") + c.value + "\r\n").verifyCertificates,
              c.verify);
  }
  EXPECT_EQ(read("").proxy, "");
}

TEST(Settings, UnwritableProgramFolderFallsBackToTheUserConfigFolder) {
  test::TempDir dir;
  const std::string config = dir.File("xdg");
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  EXPECT_EQ(SettingsFilePath(dir.path()), dir.File("config.ini"));
  // /proc takes no new files, even from root; a missing folder takes none either.
  EXPECT_EQ(SettingsFilePath("/proc"), config + "/vantrel/config.ini");
  EXPECT_EQ(SettingsFilePath(dir.File("missing")), config + "/vantrel/config.ini");
  // An installed program keeps no settings beside it, even where root could write.
  EXPECT_EQ(SettingsFilePath("/usr/bin"), config + "/vantrel/config.ini");
  EXPECT_TRUE(std::filesystem::is_directory(config + "/vantrel"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/xdg/vantrel"));  // no probe left

  WriteSettings(SettingsFilePath("/proc"), {.folder = "/srv"});
  EXPECT_EQ(ReadSettings(SettingsFilePath("/proc"), {}).folder, "/srv");

  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace vantrel
