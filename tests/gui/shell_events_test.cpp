/*
 * Tests the shell's event handlers for the main window's controls. Each test drives a
 * `RecordingWindow` that holds control text, checks, colours and clipboard in memory: it sets
 * controls, runs a handler, and reads the window back. The last test wires every handler with
 * `BindShellEvents` and fires events by control and kind, so it checks which pairs are bound as
 * well as what they do.
 */
#include "gui/shell_events.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/control_table.h"
#include "support/recording_window.h"

namespace vantrel {
namespace {

// The table shows that the box is clamped by its numeric value. Text with no number, and values
// below one such as "0.9999", become "1". Values above 99, such as "99.5" or "150", become "99".
// Text already in range is left exactly as typed, which is why "12abc" stays.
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
    // Each case gets a fresh window, so one case's text cannot carry into the next.
    RecordingWindow window;
    window.SetText(kThreadBox, c.typed);
    ClampThreadCount(window);
    EXPECT_EQ(window.GetText(kThreadBox), c.expected);
  }
}

// Checking the box disables the name box and greys it. Unchecking enables it again and restores a
// white background, so the same call handles both directions.
TEST(ShellEvents, AutoNamingGreysAndDisablesTheNameBox) {
  RecordingWindow window;
  window.SetChecked(kAutoNamingCheck, true);
  ApplyAutoNaming(window);
  EXPECT_TRUE(window.IsDisabled(kNameBox));
  EXPECT_EQ(window.BackColour(kNameBox), 0xE3E3E3);  // RGB(227, 227, 227)
  window.SetChecked(kAutoNamingCheck, false);
  ApplyAutoNaming(window);
  EXPECT_FALSE(window.IsDisabled(kNameBox));
  EXPECT_EQ(window.BackColour(kNameBox), 0xFFFFFF);
}

// Only spaces are trimmed, not tabs. The remaining text is taken, in any letter case, only if
// "http" appears and "m3u8" comes later with at least one character between them. So "httpxm3u8"
// passes and "httpm3u8" fails. In every other case the box keeps its old "before".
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
    window.SetText(kAddressBox, "before");
    window.SetClipboardText(c.clipboard);
    PasteUrl(window);
    EXPECT_EQ(window.GetText(kAddressBox), c.expected);
  }
}

// The picker gets the dialog title. An empty answer counts as cancel and leaves the old folder;
// any other answer replaces the box text, including non-ASCII paths.
TEST(ShellEvents, ChoosingAFolderReplacesTheBoxAndCancellingKeepsIt) {
  RecordingWindow window;
  window.SetText(kFolderBox, "/old");
  std::string askedTitle;
  ChooseDownloadFolder(window, [&](std::string_view title) {
    askedTitle = title;
    return std::string();
  });
  EXPECT_EQ(askedTitle, "选择目录");
  EXPECT_EQ(window.GetText(kFolderBox), "/old");
  ChooseDownloadFolder(window, [](std::string_view) { return "/home/用户/视频"; });
  EXPECT_EQ(window.GetText(kFolderBox), "/home/用户/视频");
}

TEST(ShellEvents, BoundEventsRunTheirHandlers) {
  RecordingWindow window;
  WindowEvents events;
  // Runs what the window runs for the control's event; false when it has no handler.
  const auto fire = [&events](std::string_view control, ControlEvent event) {
    // A pair can be unbound, which gives null, or bound to an empty function. The lambda treats
    // both as having no handler.
    WindowEvents::Handler* handler = HandlerOf(events, control, event);
    if (handler == nullptr || !*handler) {
      return false;
    }
    (*handler)();
    return true;
  };
  int browsed = 0;
  // The browse callback counts how often it is asked and always answers "/chosen". The folder
  // double-click later is checked through it.
  BindShellEvents(events, window, [&](std::string_view) {
    ++browsed;
    return std::string("/chosen");
  });

  // The steps share one window in order. The folder chosen by the double-click is what the
  // open-folder button later hands to the desktop.
  window.SetText(kThreadBox, "150");
  EXPECT_TRUE(fire(kThreadBox, ControlEvent::kContentChanged));
  EXPECT_EQ(window.GetText(kThreadBox), "99");

  window.SetChecked(kAutoNamingCheck, true);
  EXPECT_TRUE(fire(kAutoNamingCheck, ControlEvent::kClicked));
  EXPECT_TRUE(window.IsDisabled(kNameBox));

  window.SetClipboardText("http://h/x.m3u8");
  EXPECT_TRUE(fire(kAddressBox, ControlEvent::kDoubleClicked));
  EXPECT_EQ(window.GetText(kAddressBox), "http://h/x.m3u8");

  EXPECT_TRUE(fire(kAddressBox, ControlEvent::kMouseMoved));
  EXPECT_EQ(window.HoverTip(kAddressBox), "双击自动粘贴剪贴板内网址");
  EXPECT_TRUE(fire(kFolderBox, ControlEvent::kMouseMoved));
  EXPECT_EQ(window.HoverTip(kFolderBox), "双击更换目录");

  EXPECT_TRUE(fire(kFolderBox, ControlEvent::kDoubleClicked));
  EXPECT_EQ(browsed, 1);
  EXPECT_EQ(window.GetText(kFolderBox), "/chosen");

  // Opening uses the folder box's current text, which is the "/chosen" set two steps earlier.
  EXPECT_TRUE(fire(kOpenFolderButton, ControlEvent::kClicked));
  EXPECT_EQ(window.OpenedWithDesktop(), std::vector<std::string>{"/chosen"});

  // Commands of the download and the queue are not the shell's.
  EXPECT_FALSE(fire(kStartButton, ControlEvent::kClicked));
  EXPECT_FALSE(fire(kStartAllButton, ControlEvent::kClicked));
}

}  // namespace
}  // namespace vantrel
