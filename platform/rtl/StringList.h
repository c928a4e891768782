#pragma once
// TStringList: an ordered list of byte strings with an optional attached object pointer,
// optionally sorted (binary search, duplicates rule), with name=value access and text
// in lines. Comparison is case-insensitive by default (ANSI, system code page).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Streams.h"

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
  TStringList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string &Strings(int Index) const;      // ERangeError-like EListError when out of range
  void SetStrings(int Index, const std::string &S); // not on a sorted list
  void *Objects(int Index) const;
  void SetObjects(int Index, void *Obj);

  int Add(const std::string &S); // returns the index (sorted: its place)
  int AddObject(const std::string &S, void *Obj);
  void Insert(int Index, const std::string &S); // EListError on a sorted list
  void InsertObject(int Index, const std::string &S, void *Obj);
  void Delete(int Index);
  void Clear();
  void Exchange(int A, int B);
  void Move(int CurIndex, int NewIndex);
  int IndexOf(const std::string &S) const; // -1 when absent
  int IndexOfObject(const void *Obj) const;
  // Binary search on a sorted list: true and the index when found, else false and the
  // insertion index.
  bool Find(const std::string &S, int &Index) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool V);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates D) { FDuplicates = D; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool V);

  // name=value access (NameValueSeparator '=').
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  std::string Values(const std::string &Name) const;
  void SetValues(const std::string &Name, const std::string &Value); // empty value deletes
  int IndexOfName(const std::string &Name) const;

  // Lines joined with CRLF (each line ends with it); setting splits on CR, LF or CRLF.
  std::string Text() const;
  void SetText(std::string_view Text);
  std::string CommaText() const;
  void SetCommaText(std::string_view Text);
  void LoadFromStream(TStream &Stream);
  void SaveToStream(TStream &Stream) const;

  int CompareStrings(const std::string &A, const std::string &B) const;

private:
  struct Item {
    std::string S;
    void *Obj = nullptr;
  };
  void CheckIndex(int Index) const;
  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};
