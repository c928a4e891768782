#pragma once
// The regular-expression matcher of text search, on UTF-16 text with positions in code
// units. The engine is a maintained library; a pattern it cannot compile, or a match that
// runs past its work limit, counts as no match.
#include <cstdint>
#include <memory>
#include <string_view>

class TRVRegexMatcher {
public:
  virtual ~TRVRegexMatcher() = default;
  // False when the pattern does not compile.
  virtual bool Valid() const = 0;
  // The first match starting at or after From (0-based); Start and Length in code units.
  // HitEnd (when given) tells whether the engine looked at the end of Text, so that more
  // text behind it could have changed the answer.
  virtual bool Find(std::u16string_view Text, int32_t From, int32_t &Start, int32_t &Length,
                    bool *HitEnd = nullptr) = 0;
  // The next match after the last one Find or FindNext gave, in the same Text (which must
  // still be there, unchanged); false when there is none or nothing was found before.
  // HitEnd as for Find.
  virtual bool FindNext(int32_t &Start, int32_t &Length, bool *HitEnd = nullptr) = 0;
};

std::unique_ptr<TRVRegexMatcher> CreateRegexMatcher(std::u16string_view Pattern, bool CaseInsensitive);
