// The search tests' main: one QApplication for the whole program, since the canvas needs fonts and
// the results list a model view.

#include <gtest/gtest.h>
#include <QApplication>
#include <memory>

// One application object for the whole test program (fonts for the canvas, the model view).
class SearchAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "test_search";
    static char *Argv[] = {Name, nullptr};
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(Argc, Argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QApplication> FApp;
};

static ::testing::Environment *const gSearchEnv = ::testing::AddGlobalTestEnvironment(new SearchAppEnvironment);
