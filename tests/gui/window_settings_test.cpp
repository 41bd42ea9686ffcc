/*
 * Tests how Settings move between the window's controls and back, which folder is used when none
 * is set, and how number boxes are read and saved. A RecordingWindow stands in for the real
 * window: ShowSettings writes a Settings value into its boxes and SettingsFromWindow reads them
 * back. The folder test points HOME and XDG_CONFIG_HOME at a temporary directory, and it restores
 * both afterwards. The last test saves what was read to an ini file, loads it again over
 * WindowDefaults and shows it in a fresh window.
 */
#include "gui/window_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gui/control_table.h"
#include "gui/window_session.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// A fresh window has never been shown anything, yet reading it already gives the defaults: 20
// threads, 5 attempts, 5 parse retries and no merging.
TEST(WindowSettings, TheFirstLookIsTheDefaultsAndTheBoxesShowTheRecord) {
  RecordingWindow window;
  const Settings first = SettingsFromWindow(window);
  const Settings defaults = WindowDefaults();
  EXPECT_EQ(first.threads, defaults.threads);
  EXPECT_EQ(defaults.threads, 20);
  EXPECT_EQ(defaults.attempts, 5);
  EXPECT_EQ(defaults.parseRetries, 5);
  EXPECT_FALSE(first.merge);

  // The folder and the name hold non-ASCII text so the round trip shows that the boxes keep it
  // unchanged.
  const Settings shown{.folder = "/srv/下载",
                       .name = "第 1 集",
                       .automaticName = true,
                       .threads = 32,
                       .attempts = 7,
                       .parseRetries = 2,
                       .merge = true,
                       .openFolder = true,
                       .address = "http://h/a.m3u8"};
  ShowSettings(window, shown);
  EXPECT_EQ(window.GetText(kThreadBox), "32");
  EXPECT_TRUE(window.IsChecked(kAutoNamingCheck));
  const Settings read = SettingsFromWindow(window);
  EXPECT_EQ(read.folder, shown.folder);
  EXPECT_EQ(read.name, shown.name);
  EXPECT_EQ(read.threads, 32);
  EXPECT_EQ(read.attempts, 7);
  EXPECT_EQ(read.parseRetries, 2);
  EXPECT_TRUE(read.merge && read.openFolder && read.automaticName);
  // Neither flag is set in shown, so both keep their false default through the window.
  EXPECT_FALSE(read.deletePieces || read.autoDownload);
  EXPECT_EQ(read.address, shown.address);
}

// With no folder set, downloads go to the videos folder, else the downloads folder, else home;
// the box shows it, and a box emptied by the user means it too.
TEST(WindowSettings, AnEmptyFolderMeansTheUsersVideosFolder) {
  test::TempDir home;
  // Both variables are copied before being changed. The getenv pointer may no longer be valid
  // after setenv, which is why keptConfig holds a copy and oldConfig is only tested against null.
  const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = oldConfig != nullptr ? oldConfig : "";
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.File(".config").c_str(), 1);
  // With neither Videos nor Downloads present yet, the search falls back to the home directory
  // itself; each directory created below moves the answer one step up that order.
  EXPECT_EQ(DefaultDownloadFolder(), home.path());
  std::filesystem::create_directories(home.File("Downloads"));
  EXPECT_EQ(DefaultDownloadFolder(), home.File("Downloads"));
  std::filesystem::create_directories(home.File("Videos"));
  EXPECT_EQ(DefaultDownloadFolder(), home.File("Videos"));

  RecordingWindow window;
  ShowSettings(window, Settings{});
  EXPECT_EQ(window.GetText(kFolderBox), home.File("Videos"));
  // A box holding only a space counts as empty, so the folder read through the session resolves to
  // Videos again.
  window.SetText(kFolderBox, " ");
  EXPECT_EQ(WindowSession(window, {}).SettingsNow()().folder, home.File("Videos"));
  EXPECT_TRUE(WindowDefaults().automaticName);

  // EXPECT failures do not stop the test, so this restore is reached even when a check above
  // fails.
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig != nullptr) {
    setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// A number box is read as far as its digits go, and the next start shows that number.
TEST(WindowSettings, NumberBoxesAreReadAsNumbers) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  RecordingWindow before;
  // "12abc" is read up to its last leading digit, giving 12. The empty attempts box gives 0.
  before.SetText(kThreadBox, "12abc");
  before.SetText(kAttemptsBox, "");
  EXPECT_EQ(SettingsFromWindow(before).threads, 12);
  EXPECT_EQ(SettingsFromWindow(before).attempts, 0);
  // The file receives the parsed number, not the raw box text, so the next window shows "12"
  // rather than "12abc".
  WriteSettings(path, SettingsFromWindow(before));
  RecordingWindow after;
  ShowSettings(after, ReadSettings(path, WindowDefaults()));
  EXPECT_EQ(after.GetText(kThreadBox), "12");
  EXPECT_EQ(after.GetText(kAttemptsBox), "0");
}

}  // namespace
}  // namespace vantrel
