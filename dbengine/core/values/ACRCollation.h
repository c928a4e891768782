#pragma once
// Text ordering of the engine: ICU collation for the current locale. Case-insensitive
// comparison uses secondary strength (accents still count), case-sensitive tertiary strength.
// Ansi texts are in the system code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// -1, 0 or 1.
int ACRCompareAnsi(std::string_view A, std::string_view B, bool IgnoreCase);
int ACRCompareWide(std::u16string_view A, std::u16string_view B, bool IgnoreCase);
// ACRCompareAnsi of texts that end at their first NUL or after Max bytes (all Max bytes must be
// readable), as fixed-size text slots hold them.
int ACRCompareAnsiBounded(const char *A, size_t MaxA, const char *B, size_t MaxB, bool IgnoreCase);

// A sort key of a bounded text (as ACRCompareAnsiBounded reads it), written to Key (room for
// 2 * Max + 1 bytes) when the text is compared through the character weights: two such keys
// compared as byte strings (a key that is the start of the other first) give
// ACRCompareAnsiBounded's sign for their texts. Returns the key's length, or
// ACRNotWeighed when the text's comparisons go to the collator (Key is then left as it was).
inline constexpr size_t ACRNotWeighed = SIZE_MAX;
size_t ACRAnsiWeighedKey(const char *Text, size_t Max, bool IgnoreCase, char *Key);

// One bounded text compared against many others, its length and characters looked at once.
// Valid while the collation locale stays as it was when it was made.
class TACRAnsiBoundedText {
public:
  TACRAnsiBoundedText(const char *Text, size_t Max, bool IgnoreCase);
  // ACRCompareAnsiBounded(Other, MaxOther, Text, Max, IgnoreCase).
  int CompareFrom(const char *Other, size_t MaxOther) const;

private:
  const void *FCollators = nullptr;
  const uint8_t *FSame = nullptr;
  const char *FText;
  size_t FLength = 0;
  bool FIgnoreCase;
  bool FWeighed = false; // the text can be compared through the character weights
  // Without case only the primary weights count: those of a text of up to FoldedMax
  // characters are taken once here instead of on every comparison.
  static constexpr size_t FoldedMax = 64;
  bool FFolded = false;
  uint8_t FPrimary[FoldedMax];
};

// The locale whose collation is used: "" (the default) follows the process locale
// (LC_ALL, LC_COLLATE, LANG); the C and POSIX locales use the root collation.
// Meant for start-up and tests; not to be changed while other threads compare.
void SetACRCollationLocale(const std::string &LocaleName);
std::string ACRCollationLocale();

// Texts made only of printable ASCII characters are compared through per-character weights
// taken from the collator, when the locale's collation allows it (no tailoring, contraction
// or expansion touches those characters). These expose that shortcut for checking it against
// the collator itself.
bool ACRCollationHasAsciiWeights();
int ACRCompareAnsiByCollator(std::string_view A, std::string_view B, bool IgnoreCase);
int ACRCompareWideByCollator(std::u16string_view A, std::u16string_view B, bool IgnoreCase);
