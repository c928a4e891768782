#pragma once
// The Qt application the Qt canvas and the picture readers need, made once for the whole
// test program.
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <memory>

class QtGuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "test_platform_gfx";
    static char *Argv[] = {Name, nullptr};
    if (!QGuiApplication::instance()) FApp = std::make_unique<QGuiApplication>(Argc, Argv);
  }
  void TearDown() override { FApp.reset(); }

private:
  std::unique_ptr<QGuiApplication> FApp;
};
