#pragma once
// Text ordering of the engine: ICU collation for the current locale. Case-insensitive
// comparison uses secondary strength (accents still count), case-sensitive tertiary strength.
// Ansi texts are in the system code page.
#include <string>
#include <string_view>

// -1, 0 or 1.
int ACRCompareAnsi(std::string_view A, std::string_view B, bool IgnoreCase);
int ACRCompareWide(std::u16string_view A, std::u16string_view B, bool IgnoreCase);

// The locale whose collation is used: "" (the default) follows the process locale
// (LC_ALL, LC_COLLATE, LANG); the C and POSIX locales use the root collation.
// Meant for start-up and tests; not to be changed while other threads compare.
void SetACRCollationLocale(const std::string &LocaleName);
std::string ACRCollationLocale();
