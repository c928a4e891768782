#pragma once
// An index checked against its table's rows. CheckIntegrity (ACRBTree.h) looks at the tree alone
// (headers, links, key order): a key in good order that is not its row's passes it, while a seek
// for that row goes past it. This check reads each entry's row.
#include <cstdint>
#include <optional>
#include <string>

class TACRBTreeIndex;
class TACRBaseRecordManager;
class TACRLocalCursor;

// The entries of Index against the rows of Rows (its table's record manager): every entry names
// a live row (the store answers it, as SessionID sees the rows, under that very id), no row is
// named twice, the key made from the row equals the entry's key as the index compares keys, and
// there are as many entries as rows. What is wrong ("holds a key that is not its row's", "names a
// row that is not there", "names a row twice", "holds N entries for M rows"), or nothing; what
// the pages raise travels on.
std::optional<std::string> ACRIndexAgainstRows(TACRBTreeIndex &Index, TACRBaseRecordManager &Rows, int32_t SessionID);

// The index named IndexName of the cursor's table against the table's rows, as the cursor's
// session sees them, under the table's lock: what is wrong as "the index "NAME" of TABLE ..." (a
// tree that cannot be read: "... cannot be read: ..."), or nothing. 20021 when the table has no
// index of that name.
std::optional<std::string> ACRCheckIndexAgainstRows(TACRLocalCursor &Cursor, const std::string &IndexName);
