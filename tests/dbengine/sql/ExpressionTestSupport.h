#pragma once
// Parsing helpers and a compact text form of expression trees for the expression tests.
#include <cstdio>
#include <memory>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRLexer.h"
#include "dbengine/sql/ACRExpressions.h"

// A value as text: NULL, TRUE/FALSE, 'text', numbers.
inline std::string ValueText(const TACRVariant &V) {
  if (V.IsNull()) return "NULL";
  if (V.DataType() == bftBoolean) return V.GetAsBoolean() ? "TRUE" : "FALSE";
  if (V.IsText()) return "'" + V.GetAsString() + "'";
  if (V.DataType() == bftSingle || V.DataType() == bftDouble || V.DataType() == bftExtended) {
    char B[64];
    std::snprintf(B, sizeof B, "%g", V.GetAsDouble());
    return B;
  }
  if (V.IsNumeric()) return std::to_string(V.GetAsLargeInt());
  if (V.IsBLOB()) return "BLOB";
  return V.GetAsString();
}

// The tree as an S-expression: a constant as its value, a field as [qualifier.]name, an
// operator node as "(code members...)", sub-queries as (SUBQUERY|IN|EXISTS [NOT] [operand] "text").
inline std::string TreeText(TACRExprNode *N) {
  if (!N) return "<empty>";
  if (auto *C = dynamic_cast<TACRExprNodeConst *>(N)) return ValueText(C->Value);
  if (auto *F = dynamic_cast<TACRExprNodeField *>(N))
    return F->TableQualifier.empty() ? F->FieldName : F->TableQualifier + "." + F->FieldName;
  if (auto *S = dynamic_cast<TACRExprNodeSubQuery *>(N)) {
    std::string K = dynamic_cast<TACRExprNodeSubQueryIN *>(N)       ? "IN"
                    : dynamic_cast<TACRExprNodeSubQueryExists *>(N) ? "EXISTS"
                                                                    : "SUBQUERY";
    std::string R = "(" + K + (S->Not ? " NOT" : "");
    if (S->Operand) R += " " + TreeText(S->Operand);
    return R + " \"" + S->SQL + "\")";
  }
  std::string R = "(" + std::to_string(N->OperatorCode);
  if (auto *A = dynamic_cast<TACRExprNodeAggregated *>(N); A && A->Distinct) R += " DISTINCT";
  if (auto *C = dynamic_cast<TACRExprNodeCast *>(N)) R += " T" + std::to_string(C->TargetType);
  if (auto *C = dynamic_cast<TACRExprNodeComparison *>(N); C && C->Partial) R += " PARTIAL";
  for (auto &M : N->Members) R += " " + TreeText(M.get());
  return R + ")";
}

// One command's lexer over the text, positioned on its first token.
struct TParsed {
  TACRSQLParams Params;
  std::unique_ptr<TACRLexer> Lexer;
  TACRSQLExpression E;
  void Lex(const std::string &Text) {
    Lexer = std::make_unique<TACRLexer>(Text, &Params);
    Lexer->NextCommand();
  }
  TParsed &Condition(const std::string &Text) {
    Lex(Text);
    E.ParseCondition(*Lexer);
    return *this;
  }
  TParsed &Value(const std::string &Text) {
    Lex(Text);
    E.ParseValueExpression(*Lexer);
    return *this;
  }
  std::string Tree() { return TreeText(E.Root.get()); }
  // The value of the root, NULL kept.
  std::string Result() {
    TACRVariant *V = E.Evaluate(true);
    return V ? ValueText(*V) : "<empty>";
  }
};

// An EACRException's message without its " - Native error: N" tail.
inline std::string ACRMessageText(const std::string &Message) {
  return Message.substr(0, Message.find(" - Native error"));
}

// The native code and message of the EACRException that Fn raises (0 and "" when none).
template <class F>
std::pair<int32_t, std::string> ACRErrorOf(F &&Fn) {
  try {
    Fn();
  } catch (const EACRException &X) {
    return {X.NativeError, X.Message()};
  }
  return {0, ""};
}
