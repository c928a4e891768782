#pragma once
// The rows a query gives: a TEMP table made for them, held through an engine cursor of its own
// (no table component is opened over it; the query component that shows the rows reads them
// through this cursor).
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/core/ACRLocalEngine.h"

class TACRAO;
class TACRFieldCopier;
class TACRVariant;

// Copies the current row of a materialised root into Record (a record of Target's layout, begun
// with every field NULL): column I of the root into field I, record to record where the column
// reads a stored field, through a value otherwise; NULLs are left NULL. Cols are the root's
// column numbers of the result columns (ACRResultColumnNumbers).
std::vector<int32_t> ACRResultColumnNumbers(TACRAO &Root);
void ACRWriteResultRow(TACRAO &Root, const std::vector<int32_t> &Cols, TACRFieldCopier &Copier, TACRVariant &Value,
                       TACRLocalCursor &Target, uint8_t *Record);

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
