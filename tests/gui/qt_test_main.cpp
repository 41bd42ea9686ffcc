#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need one QApplication for the whole run; without a display they use Qt's
// offscreen platform, also when test discovery runs them at build time.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
