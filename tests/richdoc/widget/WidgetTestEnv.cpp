// The Qt application every widget test needs. It lives until the process ends: tearing Qt
// down during static destruction crashes.
#include <QApplication>
#include <gtest/gtest.h>

namespace {
class TQtEnv : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_richdoc_widget";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new TQtEnv);
} // namespace
