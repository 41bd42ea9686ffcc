#include "gui/shell_events.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_window.h"

namespace vantrel {
namespace {

TEST(ShellEvents, ThreadCountIsClampedToOneThroughNinetyNine) {
  struct Case {
    const char* name;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"zero", "0", "1"},
      {"empty", "", "1"},
      {"not a number", "abc", "1"},
      {"negative", "-5", "1"},
      {"just below one", "0.9999", "1"},
      {"one", "1", "1"},
      {"within", "20", "20"},
      {"ninety-nine", "99", "99"},
      {"fraction above", "99.5", "99"},
      {"hundred fifty", "150", "99"},
      {"leading number kept as typed", "12abc", "12abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWindow window;
    window.SetText("编辑框_线程", c.typed);
    ClampThreadCount(window);
    EXPECT_EQ(window.GetText("编辑框_线程"), c.expected);
  }
}

TEST(ShellEvents, AutoNamingGreysAndDisablesTheNameBox) {
  RecordingWindow window;
  window.SetChecked("选择框_自动命名", true);
  ApplyAutoNaming(window);
  EXPECT_TRUE(window.IsDisabled("编辑框_命名"));
  EXPECT_EQ(window.BackColour("编辑框_命名"), 0xE3E3E3);  // RGB(227, 227, 227)
  window.SetChecked("选择框_自动命名", false);
  ApplyAutoNaming(window);
  EXPECT_FALSE(window.IsDisabled("编辑框_命名"));
  EXPECT_EQ(window.BackColour("编辑框_命名"), 0xFFFFFF);
}

TEST(ShellEvents, PasteTakesOnlyPlaylistAddresses) {
  struct Case {
    const char* name;
    const char* clipboard;
    const char* expected;  // the box starts as "before"
  };
  const Case cases[] = {
      {"plain address", "http://a.example/v/index.m3u8", "http://a.example/v/index.m3u8"},
      {"spaces trimmed", "  https://a/b.m3u8  ", "https://a/b.m3u8"},
      {"any letter case", "HTTP://A/B.M3U8?x=1", "HTTP://A/B.M3U8?x=1"},
      {"http not at start", "see http://a/b.m3u8", "see http://a/b.m3u8"},
      {"one byte between", "httpxm3u8", "httpxm3u8"},
      {"nothing between", "httpm3u8", "before"},
      {"m3u8 before http", "m3u8 http://a/b", "before"},
      {"no m3u8", "http://a/b.mp4", "before"},
      {"no http", "ftp://a/b.m3u8", "before"},
      {"empty", "", "before"},
      {"only spaces", "   ", "before"},
      {"tab not trimmed but still passes", "\thttp://a/b.m3u8", "\thttp://a/b.m3u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWindow window;
    window.SetText("编辑框_网址", "before");
    window.SetClipboardText(c.clipboard);
    PasteUrl(window);
    EXPECT_EQ(window.GetText("编辑框_网址"), c.expected);
  }
}

TEST(ShellEvents, ChoosingAFolderReplacesTheBoxAndCancellingKeepsIt) {
  RecordingWindow window;
  window.SetText("编辑框_目录", "/old");
  std::string askedTitle;
  ChooseDownloadFolder(window, [&](std::string_view title) {
    askedTitle = title;
    return std::string();
  });
  EXPECT_EQ(askedTitle, "选择目录");
  EXPECT_EQ(window.GetText("编辑框_目录"), "/old");
  ChooseDownloadFolder(window, [](std::string_view) { return "/home/用户/视频"; });
  EXPECT_EQ(window.GetText("编辑框_目录"), "/home/用户/视频");
}

TEST(ShellEvents, BoundEventsRunTheirHandlers) {
  RecordingWindow window;
  EventTable events;
  int browsed = 0;
  BindShellEvents(events, window, [&](std::string_view) {
    ++browsed;
    return std::string("/chosen");
  });

  window.SetText("编辑框_线程", "150");
  EXPECT_TRUE(events.Dispatch("编辑框_线程", ControlEvent::kContentChanged));
  EXPECT_EQ(window.GetText("编辑框_线程"), "99");

  window.SetChecked("选择框_自动命名", true);
  EXPECT_TRUE(events.Dispatch("选择框_自动命名", ControlEvent::kClicked));
  EXPECT_TRUE(window.IsDisabled("编辑框_命名"));

  window.SetClipboardText("http://h/x.m3u8");
  EXPECT_TRUE(events.Dispatch("编辑框_网址", ControlEvent::kDoubleClicked));
  EXPECT_EQ(window.GetText("编辑框_网址"), "http://h/x.m3u8");

  EXPECT_TRUE(events.Dispatch("编辑框_网址", ControlEvent::kMouseMoved));
  EXPECT_EQ(window.HoverTip("编辑框_网址"), "双击自动粘贴剪贴板内网址");
  EXPECT_TRUE(events.Dispatch("编辑框_目录", ControlEvent::kMouseMoved));
  EXPECT_EQ(window.HoverTip("编辑框_目录"), "双击更换目录");

  EXPECT_TRUE(events.Dispatch("编辑框_目录", ControlEvent::kDoubleClicked));
  EXPECT_EQ(browsed, 1);
  EXPECT_EQ(window.GetText("编辑框_目录"), "/chosen");

  EXPECT_TRUE(events.Dispatch("按钮_打开目录", ControlEvent::kClicked));
  EXPECT_EQ(window.ShellOpened(), std::vector<std::string>{"/chosen"});

  // "全部开始" is bound to nothing: no state of the window changes.
  const std::string before = window.GetText("编辑框_日志");
  EXPECT_TRUE(events.Dispatch("按钮_全部开始", ControlEvent::kClicked));
  EXPECT_EQ(window.GetText("编辑框_日志"), before);
  EXPECT_TRUE(window.Messages().empty());

  // Commands of the download are not the shell's.
  EXPECT_FALSE(events.Dispatch("按钮_下载", ControlEvent::kClicked));
}

}  // namespace
}  // namespace vantrel
