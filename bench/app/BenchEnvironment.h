// The reader's environment for a benchmark: settings, data and run folders under one scratch
// folder, so no benchmark reads or changes the user's own.
#pragma once

#include <string>

#include <QString>

#include "app/uMainReaderForm.h"
#include "dbengine/sql/ACRSessionComponent.h"

// Also starts the database engine, as the program's entry does before it makes the window.
inline TReaderEnvironment BenchReaderEnvironment(const std::string &Dir) {
  ACREngineStartup();
  TReaderEnvironment env;
  const QString dir = QString::fromStdString(Dir);
  env.Paths.ConfigHome = dir + "/config";
  env.Paths.DataHome = dir + "/data";
  env.Paths.RuntimeDir = dir + "/run";
  env.Paths.ExePath = dir + "/none";
  env.Paths.Argv0 = "fmreader";
  return env;
}
