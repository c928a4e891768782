// The widget application for the controls tests, with system colours from the fixed table so
// that rendered pixels are the same on every machine.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "platform/gfx/Colors.h"

// The widget application the controls need, made once for the whole test program. System
// colours come from the fixed table so that rendered pixels are the same everywhere.
class QtWidgetsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "test_controls";
    static char *Argv[] = {Name, nullptr};
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(Argc, Argv);
    plat::UseQtPaletteForSystemColors(false);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QApplication> FApp;
};

static ::testing::Environment *const gQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);
