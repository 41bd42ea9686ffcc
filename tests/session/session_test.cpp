// The session's transitions: a download from "添加" to the video, refusals, stops.

#include "session/session.h"

#include "session_fixture.h"

namespace vantrel {
namespace {

using test::SessionTest;
namespace fs = std::filesystem;

TEST_F(SessionTest, AddDownloadsAndMergesThePlainStream) {
  settings.merge = true;
  ASSERT_TRUE(AddAndWait(server.Url("/plain/index.m3u8")).ok);
  EXPECT_TRUE(fs::exists(downloads.File("task.mp4"))) << ::testing::PrintToString(observer.Lines());
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), 3.0, 0.5);
  EXPECT_FALSE(fs::exists(downloads.File("task.mp4.part")));
  EXPECT_TRUE(observer.Logged("文件全部下载完成"));
  EXPECT_TRUE(observer.Logged("视频文件合并完成：task.mp4"));
}

}  // namespace
}  // namespace vantrel
