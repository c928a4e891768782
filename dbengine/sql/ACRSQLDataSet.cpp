// The factory of the datasets that sub-queries run through.
#include "dbengine/sql/ACRSQLDataSet.h"

#include <atomic>

#include "dbengine/core/base/ACRExcept.h"

namespace {
std::atomic<TACRSQLDataSet::TFactory> GFactory{nullptr};
} // namespace

std::unique_ptr<TACRSQLDataSet> TACRSQLDataSet::Create() {
  const TFactory F = GFactory.load();
  if (!F) RaiseACR(20007, "Database Engine is not initialized");
  return F();
}

TACRSQLDataSet::TFactory TACRSQLDataSet::SetFactory(TFactory Factory) { return GFactory.exchange(Factory); }
