// Registers the Qt GUI application environment of the graphics tests.
#include "GfxTestSupport.h"

// Registered before gtest's main runs the tests; gtest owns the environment.
static ::testing::Environment *const gQtEnv = ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);
