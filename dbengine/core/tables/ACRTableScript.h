#pragma once
// The SQL text that recreates a table: its DDL, its indexes and, optionally, its rows.
#include <string>

class TACRTableData;
class TACRTableCursor;

// Builds the script for the cursor's table. InMemory prefixes the table name with "MEMORY".
// With BracketNames every name is enclosed in "[" "]" with an inner "]" doubled, so the script
// reads back whatever the names hold. The rows are those the cursor sees, in its order; the
// cursor's position and record are restored afterwards.
void GenerateScript(TACRTableData &Table, TACRTableCursor &Cursor, bool InMemory, bool IncludeCreate,
                    bool IncludeDropTable, std::string &Out, bool BracketNames, bool IncludeBLOBValues,
                    bool IncludeData, bool IncludeDropIndex, bool IncludeCreateIndex);
