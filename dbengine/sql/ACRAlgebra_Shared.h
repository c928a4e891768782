#pragma once
// Helpers shared by the sources of the operators of the relational algebra (not part of its
// interface): name comparison, upper case, name lists and pass-through columns.
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbengine/sql/ACRAlgebra.h"

namespace acralgebra {

inline bool SameText(const std::string &A, const std::string &B) { return ACRSameColumnText(A, B); }
inline std::string Upper(std::string S) {
  for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}
// Names made unique in the order they are given: a name given already (in any case) takes the
// first of the suffixes "_1", "_2", ... not given yet. The names are kept upper case in a set,
// and per name the last suffix it took (those before it are taken and stay taken), so a name
// shared by many columns costs about one look-up each. The look-ups are counted
// (ACRResultNameChecks).
class TUniqueNames {
public:
  std::string Give(const std::string &Name);

private:
  std::unordered_set<std::string> FTaken;
  std::unordered_map<std::string, int32_t> FLastSuffix;
};
inline std::string JoinNames(const std::vector<std::string> &Names) {
  std::string R;
  for (const std::string &N : Names) R += (R.empty() ? "" : ";") + N;
  return R;
}

// A column of an operand, taken over as a hidden pass-through column.
inline TACRFieldLink PassThrough(TACRAO &Operand, int32_t I) {
  const TACRFieldLink &S = Operand.Columns[I];
  TACRFieldLink C;
  C.Name = C.SourceName = S.Name;
  C.TableName = S.TableName, C.TableAlias = S.TableAlias, C.FieldName = S.FieldName;
  C.FieldType = S.FieldType, C.Size = S.Size, C.SubSize = S.SubSize;
  C.SourceOperator = &Operand;
  C.SourceNumber = I;
  C.Hidden = S.Hidden;
  C.HasAggregate = S.HasAggregate;
  return C;
}

} // namespace acralgebra
