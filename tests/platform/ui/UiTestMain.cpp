// The widget application for the platform UI tests, made once for the whole test program.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// The widget application the tests need, made once for the whole test program.
class QtWidgetsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "test_platform_ui";
    static char *Argv[] = {Name, nullptr};
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(Argc, Argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QApplication> FApp;
};

static ::testing::Environment *const gQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);
