#pragma once
// Printing to a PDF file without ever leaving a truncated file in its place.
#include <QString>
#include <functional>

class QPrinter;

// Checks Printer's output file as the atomic writer does (CheckWriteTarget: the way to it, a
// regular file or nothing) and refuses (false, Error the writer's message) before anything is
// printed when the writer would. Otherwise runs Print
// on a printer of its own that has Printer's settings (page layout, resolution, range,
// copies...) and writes to an anonymous file of this process's, never a name in a folder; a
// complete result replaces the output file through the atomic writer, otherwise the old file
// stays and Error says why (false). When Print answers false (nothing printed) the old file
// stays too and Error is left empty.
bool PrintPdfFile(const QPrinter &Printer, const std::function<bool(QPrinter &)> &Print, QString &Error);
