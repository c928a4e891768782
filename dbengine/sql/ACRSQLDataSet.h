#pragma once
// The dataset that runs SQL text, as the SQL processor and its statements see it. The query
// component derives from it, so that the processor and the statements need nothing of the
// component that calls them; the query component registers itself as what sub-queries create.
#include <memory>
#include <string>

#include "dbengine/sql/ACRDataSet.h"

class TACRSQLParams;

class TACRSQLDataSet : public TACRDataSet {
public:
  // A changed text closes and unprepares the dataset.
  virtual void SetSQL(const std::string &Text) = 0;
  virtual void Prepare() = 0;
  virtual TParams &Params() = 0;
  // The parameters the commands of the running script take their values from (nullptr while
  // unprepared).
  virtual TACRSQLParams *SQLParams() = 0;

  // A new dataset of the registered kind, for a sub-query; 20007 "Database Engine is not
  // initialized" while none is registered.
  using TFactory = std::unique_ptr<TACRSQLDataSet> (*)();
  static std::unique_ptr<TACRSQLDataSet> Create();
  // Returns the previous factory.
  static TFactory SetFactory(TFactory Factory);
};
