// The Qt application that text and icon painting through the Qt canvas needs.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {
class TQtEnv : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_noteobjects";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) FApp = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QGuiApplication> FApp;
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new TQtEnv);
} // namespace
