// Loads the saved word index on a thread of its own and reports the outcome back on the GUI
// thread, so that the window stays responsive (it searches linearly meanwhile).
#include "app/WordIndexLoader.h"

TWordIndexLoader::TWordIndexLoader(QObject *Parent) : QObject(Parent) {}

TWordIndexLoader::~TWordIndexLoader() {
  // The thread's report posted to this object is dropped with it.
  if (FThread.joinable()) FThread.join();
}

void TWordIndexLoader::Start(std::unique_ptr<TACRWordIndexTables> Tables, TLoad Load) {
  if (FThread.joinable()) FThread.join();
  FTables = std::move(Tables);
  FOutcome = {};
  FRunning = true;
  FThread = std::thread([this, Load = std::move(Load)] {
    TWordIndexOutcome out;
    try {
      if (FTables && Load) out = Load(*FTables);
    } catch (...) {
      out = {};
      try {
        if (FTables) FTables->Close();
      } catch (...) {
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, out] {
          if (FThread.joinable()) FThread.join();
          FOutcome = out;
          FRunning = false;
          emit Finished();
        },
        Qt::QueuedConnection);
  });
}
