#pragma once
// Printing to a PDF file without ever leaving a truncated file in its place.
#include <QString>
#include <functional>

class QPrinter;

// Runs Print on a printer of its own that writes to a temporary file beside Printer's output
// file and has Printer's settings (page layout, resolution, range, copies...). A complete result
// replaces the output file through the atomic writer; otherwise the old file stays and Error
// says why (false). When Print answers false (nothing printed) the old file stays too and
// Error is left empty.
bool PrintPdfFile(const QPrinter &Printer, const std::function<bool(QPrinter &)> &Print, QString &Error);
