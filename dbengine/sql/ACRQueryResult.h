#pragma once
// The rows a query gives: a row store of their own, held by the result and read through one
// engine cursor (no table of the TEMP database is made for them, and no table component is
// opened over them; the query component reads the rows through this cursor).
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/core/engines/ACRLocalEngine.h"

class TACRAO;
class TACRFieldCopier;
class TACRTableData;
class TACRVariant;

// Copies the current row of a materialised root into Record (a record of Target's layout, begun
// with every field NULL): column I of the root into field I, record to record where the column
// reads a stored field, through a value otherwise; NULLs are left NULL. Cols are the root's
// column numbers of the result columns (ACRResultColumnNumbers).
std::vector<int32_t> ACRResultColumnNumbers(TACRAO &Root);
void ACRWriteResultRow(TACRAO &Root, const std::vector<int32_t> &Cols, TACRFieldCopier &Copier, TACRVariant &Value,
                       TACRLocalCursor &Target, uint8_t *Record);

// Raises 30393 when a row of Root's result (its columns as QueryResultFields types them, laid out
// by TACRFieldDefs::CalculateRecordLayout) needs a record buffer wider than a dataset holds
// (ACRMaxRecordBufferSize): called once the operators are built, before any row is read or
// stored.
void ACRCheckResultRowWidth(const TACRAO &Root);

class TACRQueryResultRows {
public:
  // Makes a row store of Root's projected columns (named as QueryResultFields names them) and
  // copies Root's rows into it; the cursor then stands before the first row.
  explicit TACRQueryResultRows(TACRAO &Root);
  // The rows go with their cursor.
  ~TACRQueryResultRows();
  TACRQueryResultRows(const TACRQueryResultRows &) = delete;
  TACRQueryResultRows &operator=(const TACRQueryResultRows &) = delete;

  TACRLocalCursor &Cursor() const { return *FCursor; }

private:
  void Fill(TACRAO &Root);

  std::unique_ptr<TACRTableData> FRows;
  std::unique_ptr<TACRLocalCursor> FCursor;
};
