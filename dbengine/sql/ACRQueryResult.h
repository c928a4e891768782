#pragma once
// The rows a query gives: a TEMP table made for them, held through an engine cursor of its own
// (no table component is opened over it; the query component that shows the rows reads them
// through this cursor).
#include <cstdint>
#include <memory>

#include "dbengine/core/ACRLocalEngine.h"

class TACRAO;

class TACRQueryResultRows {
public:
  // Makes a TEMP table of Root's projected columns (named as QueryResultFields names them) and
  // copies Root's rows into it; the cursor then stands before the first row.
  explicit TACRQueryResultRows(TACRAO &Root);
  // The table goes with its cursor.
  ~TACRQueryResultRows();
  TACRQueryResultRows(const TACRQueryResultRows &) = delete;
  TACRQueryResultRows &operator=(const TACRQueryResultRows &) = delete;

  TACRLocalCursor &Cursor() const { return *FCursor; }

private:
  void Fill(TACRAO &Root);

  TACRLocalSession FSession;
  std::unique_ptr<TACRLocalCursor> FCursor;
};
