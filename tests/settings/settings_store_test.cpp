#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(SettingsStore, UnwritableProgramFolderFallsBackToTheUserConfigFolder) {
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

  WriteTextSetting(SettingsFilePath("/proc"), "编辑框_目录", "/srv");
  EXPECT_EQ(ReadTextSetting(SettingsFilePath("/proc"), "编辑框_目录"), "/srv");

  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(SettingsStore, EmptyPathMeansTheDefaultFileInTheDataFolder) {
  const std::string data = ProgramDirectory() + "/data";
  const bool existed = std::filesystem::exists(data);
  EXPECT_EQ(DefaultSettingsPath(), data + "/setsoft.ini");
  EXPECT_TRUE(std::filesystem::is_directory(data));
  WriteCheckSetting("", "选择框_自动下载", true);
  EXPECT_EQ(ReadCheckSetting("", "选择框_自动下载"), true);
  std::filesystem::remove(data + "/setsoft.ini");
  if (!existed) {
    std::filesystem::remove(data);
  }
}

// The [network] section as a user writes it: GBK like the rest of the file, read into UTF-8.
TEST(SettingsStore, NetworkSettingsAreReadAsUtf8) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  const auto read = [&](const std::string& lines) {
    test::WriteFileBytes(path, "[network]\r\n" + lines);
    return ReadNetworkSettings(std::string(path));
  };
  const NetworkSettings full = read(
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
    EXPECT_EQ(read(std::string("verify_certificates=") + c.value + "\r\n").verifyCertificates,
              c.verify)
        << c.value;
  }
  EXPECT_EQ(read("").proxy, "");
}

// What the command line starts from: the download settings the window saved, by their keys.
TEST(SettingsStore, DownloadSettingsAreReadByTheWindowsKeys) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  WriteTextSetting(path, "编辑框_目录", "/视频");
  WriteTextSetting(path, "编辑框_线程", "3");
  WriteCheckSetting(path, "选择框_合并视频", false);
  const StoredDownloadSettings stored = ReadDownloadSettings(path);
  EXPECT_EQ(stored.folder, "/视频");
  EXPECT_EQ(stored.threads, 3);
  EXPECT_EQ(stored.attempts, std::nullopt);
  EXPECT_EQ(stored.merge, false);
  EXPECT_EQ(stored.deletePieces, std::nullopt);
  EXPECT_EQ(ReadDownloadSettings(dir.File("missing.ini")).folder, "");
}

}  // namespace
}  // namespace vantrel
