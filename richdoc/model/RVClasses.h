#pragma once
// List classes shared by the document engine: an owning object list, an integer list and a
// colour list.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace rvclasses_detail {
[[noreturn]] void RaiseListIndex(int Index);
}

// A list that owns its objects: Clear and destruction free them.
template <class T>
class TRVList {
public:
  TRVList() = default;
  TRVList(const TRVList &) = delete;
  TRVList &operator=(const TRVList &) = delete;
  virtual ~TRVList() { Clear(); }

  int Count() const { return static_cast<int>(FItems.size()); }
  T *Items(int Index) const {
    Check(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
  }
  T *operator[](int Index) const { return Items(Index); }
  int Add(std::unique_ptr<T> Item) {
    FItems.push_back(std::move(Item));
    return Count() - 1;
  }
  void Insert(int Index, std::unique_ptr<T> Item) {
    if (Index < 0 || Index > Count()) rvclasses_detail::RaiseListIndex(Index);
    FItems.insert(FItems.begin() + Index, std::move(Item));
  }
  int IndexOf(const T *Item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return static_cast<int>(i);
    return -1;
  }
  // Frees every object, then empties the list.
  virtual void Clear() {
    for (auto &p : FItems) p.reset();
    FItems.clear();
  }
  void DeleteAndFree(int Index) {
    Check(Index);
    FItems.erase(FItems.begin() + Index);
  }
  // Removes the slot only; the object is handed to the caller (its new owner).
  std::unique_ptr<T> DeleteWithoutFree(int Index) {
    Check(Index);
    std::unique_ptr<T> p = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    return p;
  }

private:
  void Check(int Index) const {
    if (Index < 0 || Index >= Count()) rvclasses_detail::RaiseListIndex(Index);
  }
  std::vector<std::unique_ptr<T>> FItems;
};

// Signed 32-bit integers; owns nothing.
class TRVIntegerList {
public:
  TRVIntegerList() = default;
  TRVIntegerList(const TRVIntegerList &) = default;
  TRVIntegerList &operator=(const TRVIntegerList &) = default;
  virtual ~TRVIntegerList() = default;

  static TRVIntegerList CreateFilled(int Count, int32_t Value);
  static TRVIntegerList CreateFromList(const TRVIntegerList &Other) { return Other; }

  int Count() const { return static_cast<int>(FItems.size()); }
  int AddValue(int32_t V);
  void InsertValue(int Index, int32_t V);
  int32_t GetValue(int Index) const;
  void SetValue(int Index, int32_t V);
  int32_t operator[](int Index) const { return GetValue(Index); }
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  int IndexOf(int32_t V) const;
  // The index of V when present, else V is appended.
  int AddUnique(int32_t V);
  void AssignList(const TRVIntegerList &Other);
  void Fill(int32_t Value, int Count);
  void SortAscending();
  const std::vector<int32_t> &Values() const { return FItems; }
  bool operator==(const TRVIntegerList &) const = default;

private:
  std::vector<int32_t> FItems;
};

// Colour values; clNone is never added by AddUniqueColor.
class TRVColorList : public TRVIntegerList {
public:
  void AddUniqueColor(int32_t Color);
};
