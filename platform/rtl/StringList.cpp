// An ordered list of byte strings with attached objects, optionally sorted, with name=value
// access and its text in lines.
#include "platform/rtl/StringList.h"

#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

[[noreturn]] void RaiseSorted() { throw EListError(SSortedListError); }

// Every byte at or below the space counts as blank, control characters included. The cast keeps
// bytes 0x80 and up from going negative and being taken for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An item holding a blank, a quote or a comma would be split or misread by SetCommaText, so such
// an item is written quoted. An empty item is written as nothing between the commas.
bool NeedsQuotes(const std::string &S) {
  for (const char c : S)
    if (IsBlank(c) || c == '"' || c == ',') return true;
  return false;
}

// Each quote is doubled, so a"b becomes "a""b", which SetCommaText reads back as a"b.
std::string Quoted(const std::string &S) {
  std::string out = "\"";
  for (const char c : S) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

} // namespace

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(plat::Format(SListIndexError, {Index}));
}

const std::string &TStringList::Strings(int Index) const {
  CheckIndex(Index);
  return FItems[Index].S;
}

// Refused on a sorted list, because a changed string could break the order that Find relies on.
void TStringList::SetStrings(int Index, const std::string &S) {
  if (FSorted) RaiseSorted();
  CheckIndex(Index);
  FItems[Index].S = S;
}

void *TStringList::Objects(int Index) const {
  CheckIndex(Index);
  return FItems[Index].Obj;
}

void TStringList::SetObjects(int Index, void *Obj) {
  CheckIndex(Index);
  FItems[Index].Obj = Obj;
}

int TStringList::Add(const std::string &S) { return AddObject(S, nullptr); }

// An unsorted list appends at Count. A sorted list inserts where Find points. With dupAccept that
// is before the first equal item, so a new duplicate goes ahead of the older ones.
int TStringList::AddObject(const std::string &S, void *Obj) {
  int index = Count();
  if (FSorted) {
    if (Find(S, index)) {
      switch (FDuplicates) {
      case TDuplicates::dupIgnore: return index;
      case TDuplicates::dupError: throw EListError(SDuplicateString);
      case TDuplicates::dupAccept: break;
      }
    }
  }
  FItems.insert(FItems.begin() + index, Item{S, Obj});
  return index;
}

void TStringList::Insert(int Index, const std::string &S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string &S, void *Obj) {
  if (FSorted) RaiseSorted();
  if (Index < 0 || Index > Count()) throw EListError(plat::Format(SListIndexError, {Index}));
  FItems.insert(FItems.begin() + Index, Item{S, Obj});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

void TStringList::Clear() { FItems.clear(); }

void TStringList::Exchange(int A, int B) {
  CheckIndex(A);
  CheckIndex(B);
  std::swap(FItems[A], FItems[B]);
}

// NewIndex must already be a valid index. The item is erased first, so inserting at NewIndex
// leaves it there in the final list: moving 0 to 2 in [a,b,c] gives [b,c] then [b,c,a].
void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  // Checked before anything changes, so a refused move loses no item.
  if (FSorted) RaiseSorted();
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Item item = std::move(FItems[CurIndex]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(item));
}

// Both the binary and the linear search go through CompareStrings, so the current case rule
// applies to either.
int TStringList::IndexOf(const std::string &S) const {
  if (FSorted) {
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].S, S) == 0) return i;
  return -1;
}

// Matches on pointer identity only.
int TStringList::IndexOfObject(const void *Obj) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].Obj == Obj) return i;
  return -1;
}

// Example with items [a,c,e] and S=d. mid=1 (c<d) gives lo=2; mid=2 (e>d) gives hi=1; the loop
// stops with Index 2 and false, which is the insertion point. Without dupAccept, an equal item
// sets lo=mid and hi=mid-1, which ends the loop at once on that item.
bool TStringList::Find(const std::string &S, int &Index) const {
  // Binary search; with duplicates the first equal item is found.
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FItems[mid].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item &a, const Item &b) { return CompareStrings(a.S, b.S) < 0; });
}

// Sorting happens only when going from unsorted to sorted; turning sorting off keeps the present
// order.
void TStringList::SetSorted(bool V) {
  if (V && !FSorted) Sort();
  FSorted = V;
}

// A sorted list is sorted again, because the order can differ under the other comparison.
void TStringList::SetCaseSensitive(bool V) {
  if (V == FCaseSensitive) return;
  FCaseSensitive = V;
  if (FSorted) Sort();
}

// The result is always -1, 0 or 1. Without case sensitivity, comparison goes through
// AnsiCompareText in the ANSI code page.
int TStringList::CompareStrings(const std::string &A, const std::string &B) const {
  if (FCaseSensitive) {
    const int c = A.compare(B);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return plat::AnsiCompareText(A, B, plat::CP_ACP);
}

// The split is at the first '=', so "a=b=c" has the name a and the value b=c. A line without '='
// has an empty name and an empty value.
std::string TStringList::Names(int Index) const {
  const std::string &s = Strings(Index);
  const std::size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string &s = Strings(Index);
  const std::size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Lines without '=' never match, not even an empty Name.
int TStringList::IndexOfName(const std::string &Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string &s = FItems[i].S;
    const std::size_t p = s.find('=');
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string &Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty Value removes the pair instead of storing "Name=".
void TStringList::SetValues(const std::string &Name, const std::string &Value) {
  int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string line = Name + "=" + Value;
  if (FSorted) {
    // A sorted list cannot change an item in place: replace it at its sorted position.
    if (i >= 0) Delete(i);
    Add(line);
    return;
  }
  if (i < 0) {
    Add(line);
  } else {
    FItems[i].S = line;
  }
}

// Every item ends with CRLF, the last one too, so SetText(Text()) gives the same items back.
std::string TStringList::Text() const {
  std::string out;
  for (const auto &item : FItems) {
    out += item.S;
    out += "\r\n";
  }
  return out;
}

// CRLF, LF and CR each end a line, and a final break adds no empty item. "a\r\n\r\nb" gives a, ""
// and b, while "\n\r" counts as two breaks. Add applies the sorting and duplicate rules to each
// line.
void TStringList::SetText(std::string_view Text) {
  Clear();
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t start = i;
    while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n') ++i;
    Add(std::string(Text.substr(start, i - start)));
    if (i < Text.size() && Text[i] == '\r') ++i;
    if (i < Text.size() && Text[i] == '\n') ++i;
  }
}

std::string TStringList::CommaText() const {
  // A lone empty item is written as "" so it is not read back as an empty list.
  if (Count() == 1 && FItems[0].S.empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string &s = FItems[i].S;
    out += NeedsQuotes(s) ? Quoted(s) : s;
  }
  return out;
}

// Leading blanks are skipped. An unquoted item ends at a blank or a comma, so "a b" gives two
// items.
void TStringList::SetCommaText(std::string_view Text) {
  Clear();
  std::size_t i = 0;
  const std::size_t n = Text.size();
  while (i < n && IsBlank(Text[i])) ++i;
  while (i < n) {
    std::string s;
    if (Text[i] == '"') {
      // Quoted item: doubled quotes stand for one; an unclosed quote takes the rest.
      ++i;
      while (i < n) {
        if (Text[i] == '"') {
          if (i + 1 < n && Text[i + 1] == '"') {
            s.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        s.push_back(Text[i++]);
      }
    } else {
      const std::size_t start = i;
      while (i < n && !IsBlank(Text[i]) && Text[i] != ',') ++i;
      s.assign(Text.substr(start, i - start));
    }
    Add(s);
    while (i < n && IsBlank(Text[i])) ++i;
    if (i < n && Text[i] == ',') {
      ++i;
      while (i < n && IsBlank(Text[i])) ++i;
    }
  }
}

// Reads from the stream's current position to its end. ReadBytes raises EReadError if fewer bytes
// arrive.
void TStringList::LoadFromStream(TStream &Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  std::string data;
  if (size > 0) data = Stream.ReadBytes(static_cast<std::size_t>(size));
  SetText(data);
}

void TStringList::SaveToStream(TStream &Stream) const { Stream.WriteBytes(Text()); }
