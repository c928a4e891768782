// The Qt application that painting through the Qt canvas and the map widget need.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {
class TQtEnv : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_noteobjects";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QApplication> FApp;
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new TQtEnv);
} // namespace
