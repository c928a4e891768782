// The reader's application object for the app tests, made once for the whole test program.
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "app/ReaderApplication.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "platform/gfx/Colors.h"
#include "platform/rtl/CodePage.h"

namespace {

// What the program keeps for all its tests, checked after each test: a test that leaves it
// changed fails (the failure names the test), and it is given back, so that the later tests run
// as they run alone.
class TProcessStateCheck : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo &) override {
    FPage = plat::SystemCodePage();
    FMask = ::umask(0);
    ::umask(FMask);
    FVariables.clear();
    for (const char *name : Variables)
      if (const char *v = std::getenv(name)) FVariables[name] = v;
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    if (!ACREngineStarted()) {
      ADD_FAILURE() << "the test shut down the database engine the program runs for all its tests";
      ACREngineStartup();
    }
    if (plat::SystemCodePage() != FPage) {
      ADD_FAILURE() << "the test left the system code page at " << plat::SystemCodePage() << " (it was " << FPage
                    << ")";
      plat::SetSystemCodePage(FPage);
    }
    if (const mode_t mask = ::umask(FMask); mask != FMask)
      ADD_FAILURE() << "the test left the umask at " << std::oct << mask << " (it was " << FMask << ")";
    for (const char *name : Variables) {
      const char *now = std::getenv(name);
      const auto was = FVariables.find(name);
      if (was == FVariables.end() ? now == nullptr : now && was->second == now) continue;
      ADD_FAILURE() << "the test left the environment variable " << name << " changed";
      if (was == FVariables.end()) ::unsetenv(name);
      else ::setenv(name, was->second.c_str(), 1);
    }
  }

private:
  static constexpr const char *Variables[] = {
      "FMREADER_ANSI_CODEPAGE", "LANG",          "LC_ALL",         "LC_CTYPE", "HOME", "PATH",
      "XDG_CONFIG_HOME",        "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  int FPage = 0;
  mode_t FMask = 0;
  std::map<std::string, std::string> FVariables;
};

} // namespace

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
    // Once for all repeats. The listeners hear a test's end in the reverse order of their
    // appending: the check's failure comes before the printer prints the test's result.
    static const bool Checking = [] {
      ::testing::UnitTest::GetInstance()->listeners().Append(new TProcessStateCheck);
      return true;
    }();
    (void)Checking;
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<TReaderApplication> FApp;
};

static ::testing::Environment *const gReaderEnv = ::testing::AddGlobalTestEnvironment(new ReaderAppEnvironment);
