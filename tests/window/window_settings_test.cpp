/*
 * Checks that window check-box and edit-box settings go to an INI file as GBK with CR LF lines and
 * come back. SaveAll and LoadAll save one RecordingWindow into a fresh TempDir file and load it
 * into a second window; each case compares raw file bytes or the restored box state.
 */
#include "window/window_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/gbk.h"
#include "settings/settings_store.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Expected file bytes are written here as UTF-8 and converted, because the settings file holds GBK
// while the boxes hold UTF-8 text.
std::string Gbk(std::string_view utf8) {
  return ToGbk(utf8);
}

// Check boxes are saved with no exclusions and edit boxes with only the log box excluded; the
// round-trip tests save through this pair.
void SaveAll(Controls& window, const std::string& path) {
  SaveCheckBoxes(window, path, {});
  SaveEditBoxes(window, path, "编辑框_日志");
}

void LoadAll(Controls& window, const std::string& path) {
  LoadCheckBoxes(window, path);
  LoadEditBoxes(window, path);
}

TEST(SettingsStore, FirstCloseWritesElevenKeysInWindowOrderAsGbk) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  RecordingWindow window;
  window.SetChecked("选择框_合并视频", true);
  window.AppendToEdit("编辑框_日志", {"never saved\r\n"});
  EXPECT_EQ(SaveCheckBoxes(window, path, {}), 5);
  // The edit-box save reports 7 while only six edit lines are written, so the excluded log box
  // still counts toward the return value.
  EXPECT_EQ(SaveEditBoxes(window, path, "编辑框_日志"), 7);
  // Unchecked boxes are written as 假 and checked ones as 真; the untouched edit boxes show the
  // RecordingWindow defaults 5, 5 and 20.
  EXPECT_EQ(test::ReadFileBytes(path), Gbk("[选择框]\r\n"
                                           "选择框_自动下载=假\r\n"
                                           "选择框_合并视频=真\r\n"
                                           "选择框_打开目录=假\r\n"
                                           "选择框_删除切片=假\r\n"
                                           "选择框_自动命名=假\r\n"
                                           "[编辑框]\r\n"
                                           "编辑框_解析重试=5\r\n"
                                           "编辑框_目录=\r\n"
                                           "编辑框_命名=\r\n"
                                           "编辑框_尝试次数=5\r\n"
                                           "编辑框_线程=20\r\n"
                                           "编辑框_网址=\r\n"));
}

TEST(SettingsStore, ContentsRoundTripThroughTheEscapes) {
  struct Case {
    const char* name;
    std::string content;
    std::string stored;    // the value as it stands in the file
    std::string restored;  // what the box holds after the next start
  };
  // Line breaks are stored as ><br>< and quotes as #引号, and loading turns both back, so content
  // that already holds those markers returns altered, as the fourth case shows.
  const Case cases[] = {
      {"two lines", "first\r\nsecond", "first><br><second", "first\r\nsecond"},
      {"quoted path", "\"/home/用户/视频\"", Gbk("#引号/home/用户/视频#引号"),
       "\"/home/用户/视频\""},
      {"quote and line", "a\"b\r\nc", Gbk("a#引号b><br><c"), "a\"b\r\nc"},
      {"marker text comes back changed", "x#引号y><br><z", Gbk("x#引号y><br><z"), "x\"y\r\nz"},
      {"Chinese", "直播/第1集", Gbk("直播/第1集"), "直播/第1集"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("config.ini");
    RecordingWindow before;
    before.SetText("编辑框_网址", c.content);
    SaveAll(before, path);
    const std::string file = test::ReadFileBytes(path);
    EXPECT_NE(file.find(Gbk("编辑框_网址=") + c.stored + "\r\n"), std::string::npos) << file;

    RecordingWindow after;
    LoadAll(after, path);
    EXPECT_EQ(after.GetText("编辑框_网址"), c.restored);
  }
}

TEST(SettingsStore, ReadsAFileWrittenByAnotherProgram) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  // CR LF, keys in another order and case, blanks around values, a quoted value, a digit for
  // a check box, an empty value, and a key for a control the window does not have.
  test::WriteFileBytes(path, Gbk("; saved elsewhere\r\n"
                                 "[编辑框]\r\n"
                                 "编辑框_线程 = 7 \r\n"
                                 "编辑框_目录=\"/srv/下载\"\r\n"
                                 "编辑框_尝试次数=\r\n"
                                 "编辑框_不存在=x\r\n"
                                 "[选择框]\r\n"
                                 "选择框_自动下载=1\r\n"
                                 "选择框_合并视频=假\r\n"
                                 "选择框_打开目录=真\r\n"
                                 "选择框_删除切片=\r\n"));
  RecordingWindow window;
  window.SetChecked("选择框_合并视频", true);
  window.SetChecked("选择框_删除切片", true);
  // Both loads report 5 and 7, the window's box counts, although the file holds only four keys in
  // each section.
  EXPECT_EQ(LoadCheckBoxes(window, path), 5);
  EXPECT_EQ(LoadEditBoxes(window, path), 7);

  struct CheckCase {
    const char* box;
    bool checked;
  };
  const CheckCase checks[] = {
      {"选择框_自动下载", true},                              // anything but 假 checks
      {"选择框_合并视频", false},                             // 假 unchecks
      {"选择框_打开目录", true},  {"选择框_删除切片", true},  // empty leaves it as it was
      {"选择框_自动命名", false},                             // missing leaves it as it was
  };
  for (const CheckCase& c : checks) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(window.IsChecked(c.box), c.checked);
  }
  // Blanks around the value are trimmed, and the quotes around the folder value are removed.
  EXPECT_EQ(window.GetText("编辑框_线程"), "7");
  EXPECT_EQ(window.GetText("编辑框_目录"), "/srv/下载");
  EXPECT_EQ(window.GetText("编辑框_尝试次数"), "5");  // empty: the template default stays
  EXPECT_EQ(window.GetText("编辑框_解析重试"), "5");
}

TEST(SettingsStore, EmptyContentDoesNotClearTheBoxOnTheNextStart) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  RecordingWindow before;
  before.SetText("编辑框_线程", "");
  SaveAll(before, path);
  RecordingWindow after;
  // An empty saved value is treated like a missing one on load, so the box keeps its template
  // default 20 instead of going blank.
  LoadAll(after, path);
  EXPECT_EQ(after.GetText("编辑框_线程"), "20");
}

TEST(SettingsStore, ExclusionsMatchWholeNamesOnly) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  RecordingWindow window;
  // Exclusions are |-separated names; the partial name 编辑框_目 must not drop 编辑框_目录, and the log box
  // is written once it is not excluded.
  SaveEditBoxes(window, path, "编辑框_网址|编辑框_目|x");
  const std::string file = test::ReadFileBytes(path);
  EXPECT_EQ(file.find(Gbk("编辑框_网址=")), std::string::npos);
  EXPECT_NE(file.find(Gbk("编辑框_目录=")), std::string::npos);
  EXPECT_NE(file.find(Gbk("编辑框_日志=")), std::string::npos);
}

TEST(SettingsStore, LongValuesComeBackCutAt10239Bytes) {
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  RecordingWindow before;
  before.SetText("编辑框_命名", std::string(12000, 'n'));
  SaveAll(before, path);
  RecordingWindow after;
  LoadAll(after, path);
  // 12000 bytes go into the file, but the load yields only the first 10239.
  EXPECT_EQ(after.GetText("编辑框_命名"), std::string(10239, 'n'));
}

}  // namespace
}  // namespace vantrel
