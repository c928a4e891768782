#pragma once
// Loads the saved word index off the GUI thread. The tables go to a thread of their own for the
// load (nothing else touches them meanwhile: the window searches linearly until they are back),
// and come back with the load's outcome on the loader's thread, where Finished is emitted.
#include <QObject>
#include <functional>
#include <memory>
#include <thread>

#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"

class TWordIndexLoader : public QObject {
  Q_OBJECT
public:
  using TLoad = std::function<TWordIndexOutcome(IWordIndexTables &Tables)>;

  explicit TWordIndexLoader(QObject *Parent = nullptr);
  // Waits for a load still running; its tables go with the loader.
  ~TWordIndexLoader() override;

  // Takes the tables and runs Load on them on a thread of its own. Whatever Load raises leaves
  // the tables closed and the outcome empty (no index).
  void Start(std::unique_ptr<TACRWordIndexTables> Tables, TLoad Load);
  bool Running() const { return FRunning; }
  // After Finished: the tables handed back, and what the load gave.
  std::unique_ptr<TACRWordIndexTables> TakeTables() { return std::move(FTables); }
  const TWordIndexOutcome &Outcome() const { return FOutcome; }

signals:
  void Finished();

private:
  std::thread FThread;
  std::unique_ptr<TACRWordIndexTables> FTables;
  TWordIndexOutcome FOutcome;
  bool FRunning = false;
};
