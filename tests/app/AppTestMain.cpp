// The reader's application object for the app tests, made once for the whole test program.
#include <gtest/gtest.h>
#include <memory>

#include "app/ReaderApplication.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "platform/gfx/Colors.h"

// The reader's application object, made once for the whole test program, and the database
// engine started as the program's entry starts it.
class ReaderAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "test_app";
    static char *Argv[] = {Name, nullptr};
    if (!QApplication::instance()) FApp = std::make_unique<TReaderApplication>(Argc, Argv);
    plat::UseQtPaletteForSystemColors(false);
    ACREngineStartup();
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<TReaderApplication> FApp;
};

static ::testing::Environment *const gReaderEnv = ::testing::AddGlobalTestEnvironment(new ReaderAppEnvironment);
