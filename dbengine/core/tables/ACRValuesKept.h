#pragma once
// Whether a column keeps a value written into it from a column of another kind (a copy between
// tables, a cascaded key), and the write of such a value into a record's slot.
#include <cstdint>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/values/ACRVariant.h"

// A text longer than the text column F (either width) is refused with 30385, as INSERT ... VALUES
// and UPDATE refuse it: the column would keep its first characters only.
void ACRCheckTextFits(const TACRFieldDef &F, const TACRVariant &Value);
// A value copied from one column into column F (ALTER TABLE's copy, INSERT ... SELECT, a cascaded
// key) is kept or refused: a text too long (ACRCheckTextFits), what the conversion refuses (as a
// write refuses it), and 30398 where F would hold another value than the one copied: a number
// that loses digits or its fraction, a truth value from a number other than 0 and 1 or from a text
// other than true, false, 1 and 0, a text whose characters the column cannot hold, a date, time or
// timestamp (or a value made one) that is not equal to what the column holds or does not come back
// from it as itself (a time of day dropped, a fraction of a day or a millisecond cut), a number
// that is no time of day into a time, a currency whose text loses digits.
void ACRCheckValueKept(const TACRFieldDef &F, const TACRVariant &Value);
// Writes Value (not NULL) into F's slot of Record converted to F's type as a write converts it,
// unchecked: the slot is cleared first, and a text keeps its terminator inside the slot.
void ACRWriteValueSlot(const TACRFieldDef &F, const TACRVariant &Value, uint8_t *Record);
// Writes Value (not NULL) into F's slot of Record converted to F's type as a write converts it,
// after ACRCheckValueKept: the slot changes only when the value is kept. The NULL flag is the
// caller's.
void ACRWriteKeptValue(const TACRFieldDef &F, const TACRVariant &Value, uint8_t *Record);
