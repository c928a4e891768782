// Tests of the page managers: page numbering, each session's changed pages, the shared cache,
// stream forms and pages that live in the temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRRecursiveLock.h"
#include "dbengine/core/storage/ACRPage.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"

namespace {

// Allocates N pages in one session, stamps byte 0 with the page number and commits.
std::vector<int32_t> MakePages(TACRPageManager &M, int N, int32_t Session = 1) {
  std::vector<int32_t> R;
  for (int I = 0; I < N; ++I) {
    TACRPage *P = M.AddNewPage(Session);
    P->GetData()[0] = static_cast<uint8_t>(P->PageNo + 1);
    R.push_back(P->PageNo);
    M.ReleasePage(P);
  }
  M.CommitSession(Session);
  return R;
}

TEST(ACRPageManager, NumbersAreReusedLowestFirstAfterCommit) {
  TACRMemoryPageManager M;
  EXPECT_EQ(MakePages(M, 3), (std::vector<int32_t>{0, 1, 2}));
  M.AddFreedPage(1, 1);
  EXPECT_EQ(M.GetAllocatedPageCount(), 3); // freed only at commit
  M.CommitSession(1);
  EXPECT_EQ(M.GetAllocatedPageCount(), 2);
  EXPECT_FALSE(M.IsCached(1));
  TACRPage *P = M.AddNewPage(1);
  EXPECT_EQ(P->PageNo, 1);
  M.ReleasePage(P);
  // Rolling back gives the new number up again.
  M.RollbackSession(1);
  EXPECT_EQ(M.GetAllocatedPageCount(), 2);
  EXPECT_EQ(M.DirtyPageCount(1), 0);
  EXPECT_EQ(CodeOf([&] { M.CheckReleased(); }), 20023);
  for (int32_t N : {0, 2}) M.AddFreedPage(1, N);
  M.CommitSession(1);
  EXPECT_NO_THROW(M.CheckReleased());
}

TEST(ACRPageManager, DirtyPagesWaitInTheirSessionUntilCommit) {
  TACRMemoryPageManager M;
  MakePages(M, 2);
  TACRPage *A = M.GetPage(1, 0);
  EXPECT_TRUE(M.IsCached(0));
  // Another session may not take a page while it is held.
  EXPECT_EQ(CodeOf([&] { M.GetPage(2, 0); }), 20090);
  A->Dirty = 1;
  M.ReleasePage(A);
  EXPECT_FALSE(M.IsCached(0));
  EXPECT_EQ(M.DirtyPageCount(1), 1);
  // The other session gets its own page object over the same storage.
  TACRPage *B = M.GetPage(2, 0);
  EXPECT_NE(B, A);
  EXPECT_EQ(B->GetData()[0], 1);
  M.ReleasePage(B);
  // A commit stops at a page still held; the pages before it are written already.
  TACRPage *C = M.GetPage(1, 1);
  C->Dirty = 1;
  M.ReleasePage(C);
  TACRPage *Held = M.GetPage(1, 1);
  EXPECT_EQ(CodeOf([&] { M.CommitSession(1); }), 10823);
  EXPECT_TRUE(M.IsCached(0));
  EXPECT_EQ(M.DirtyPageCount(1), 1);
  EXPECT_EQ(CodeOf([&] { M.CheckNoUncommitted(); }), 20097);
  M.ReleasePage(Held);
  M.CommitSession(1);
  EXPECT_EQ(M.DirtyPageCount(1), 0);
  EXPECT_EQ(CodeOf([&] { M.ReleasePage(Held); }), 10665);
}

TEST(ACRPageManager, CommitOverAnotherSessionsCopyKeepsOneCachedObjectPerNumber) {
  // Session 2 reads page A while session 1 holds a changed copy of it; session 1 then
  // commits. Trims and re-reads afterwards must never lose track of a page still held.
  struct Case {
    const char *Name;
    bool Session2Holds; // session 2 still holds its copy while session 1 commits
  };
  for (const Case &C : {Case{"copy released before the commit", false}, Case{"copy held over the commit", true}}) {
    SCOPED_TRACE(C.Name);
    TACRMemoryPageManager M;
    M.CacheCapacity = 2;
    const std::vector<int32_t> No = MakePages(M, 2);
    const int32_t A = No[0], B = No[1];
    TACRPage *Changed = M.GetPage(1, A);
    Changed->Dirty = 1;
    M.ReleasePage(Changed);
    TACRPage *Copy = M.GetPage(2, A);
    if (!C.Session2Holds) M.ReleasePage(Copy);
    M.CommitSession(1);
    // A release of B trims the cache.
    M.ReleasePage(M.GetPage(1, B));
    TACRPage *Again = M.GetPage(1, C.Session2Holds ? B : A);
    TACRPage *Extra = M.AddNewPage(1);
    const int32_t ExtraNo = Extra->PageNo;
    M.ReleasePage(Extra);
    M.CommitSession(1);
    // Another trim while the page is held.
    M.ReleasePage(M.GetPage(1, ExtraNo));
    EXPECT_NO_THROW(M.ReleasePage(Again));
    if (C.Session2Holds) {
      EXPECT_NO_THROW(M.ReleasePage(Copy));
    }
    // The number leads to the committed object, and reading it gives the committed bytes.
    TACRPage *Now = M.GetPage(2, A);
    EXPECT_EQ(Now->GetData()[0], A + 1);
    EXPECT_NO_THROW(M.ReleasePage(Now));
    EXPECT_LE(M.CachedPageCount(), 3);
  }
}

TEST(ACRPageManager, CacheKeepsThirtyCleanPagesDroppingTheOldestUnused) {
  TACRMemoryPageManager M;
  MakePages(M, 40);
  // Commit put all 40 in the cache; the next release trims it.
  EXPECT_EQ(M.CachedPageCount(), 40);
  TACRPage *Busy = M.GetPage(1, 0); // the oldest, but in use
  TACRPage *P = M.GetPage(1, 39);
  M.ReleasePage(P);
  EXPECT_EQ(M.CachedPageCount(), 30);
  EXPECT_TRUE(M.IsCached(0));
  EXPECT_FALSE(M.IsCached(1));
  EXPECT_TRUE(M.IsCached(39));
  M.ReleasePage(Busy);
}

TEST(ACRPage, GrowingMakesAPrivateCopyThatTheWriteCopiesBack) {
  TACRMemoryPageManager M;
  MakePages(M, 1);
  TACRPage *P = M.GetPage(1, 0);
  EXPECT_EQ(CodeOf([&] { P->GrowBuffer(100); }), 20039);
  P->GrowBuffer(ACRDefaultPageSize + 64);
  EXPECT_TRUE(P->OwnsBuffer);
  EXPECT_EQ(P->GetData()[0], 1);
  P->GetData()[0] = 42;
  EXPECT_EQ(M.SlotData(0)[0], 1);
  P->Dirty = 1;
  M.ReleasePage(P);
  M.CommitSession(1);
  EXPECT_EQ(M.SlotData(0)[0], 42);
  TACRPage Empty(&M);
  EXPECT_EQ(CodeOf([&] { Empty.GrowBuffer(ACRDefaultPageSize); }), 20038);
}

TEST(ACRMemoryPageManager, StreamFormSizesRoundTripAndTruncation) {
  TACRMemoryPageManager M;
  MakePages(M, 3);
  TMemoryStream S;
  M.SaveToStream(S);
  EXPECT_EQ(S.Size(), 20 + (4 + 4 + 7) + 50 * 4096);
  const std::string Bytes = S.ToString();
  EXPECT_EQ(Bytes.substr(0, 16), std::string("\x32\0\0\0\x02\0\0\0\x32\0\0\0\0\x10\0\0", 16));

  TACRMemoryPageManager Back;
  S.SetPosition(0);
  Back.LoadFromStream(S);
  EXPECT_EQ(Back.GetAllocatedPageCount(), 3);
  EXPECT_EQ(Back.SlotCount(), 50);
  TACRPage *P = Back.GetPage(1, 2);
  EXPECT_EQ(P->GetData()[0], 3);
  Back.ReleasePage(P);
  TACRPage *N = Back.AddNewPage(1);
  EXPECT_EQ(N->PageNo, 3);
  Back.ReleasePage(N);
  Back.RollbackSession(1);

  // Cuts in the header and map, and a few in the slots, all fail cleanly.
  std::vector<size_t> Cuts;
  for (size_t I = 0; I < 40; ++I) Cuts.push_back(I);
  for (size_t I : {size_t(100), size_t(4096 * 7 + 3), Bytes.size() - 1}) Cuts.push_back(I);
  for (size_t N : Cuts) {
    TReadOnlyMemoryStream In(Bytes.data(), N);
    TACRMemoryPageManager Fresh;
    EXPECT_NE(CodeOf([&] { Fresh.LoadFromStream(In); }), 0) << N;
  }
  // A forged page size is refused.
  std::string Forged = Bytes;
  Forged[12] = 0x20;
  TReadOnlyMemoryStream In(Forged);
  TACRMemoryPageManager Fresh;
  EXPECT_EQ(CodeOf([&] { Fresh.LoadFromStream(In); }), 10372);
}

// A load of 2 MB of slots or more reads them into one room that starts on a 2 MB boundary,
// slot after slot; the pages read, change, free, grow and save as any others, and a second load
// replaces the first.
TEST(ACRMemoryPageManager, ALargeLoadTakesOneAlignedRoom) {
  TACRMemoryPageManager M;
  MakePages(M, 600); // 600 slots: 2.4 MB
  TMemoryStream S;
  M.SaveToStream(S);
  const std::string Bytes = S.ToString();
  TACRMemoryPageManager Back;
  for (int Load = 0; Load < 2; ++Load) {
    TReadOnlyMemoryStream In(Bytes);
    Back.LoadFromStream(In);
    ASSERT_EQ(Back.SlotCount(), 600);
    const uint8_t *First = Back.SlotData(0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(First) % (uintptr_t{2} << 20), 0u) << Load;
    for (int32_t N = 0; N < 600; ++N) {
      ASSERT_EQ(Back.SlotData(N), First + static_cast<size_t>(N) * 4096) << N;
      ASSERT_EQ(Back.SlotData(N)[0], static_cast<uint8_t>(N + 1)) << N;
    }
  }
  // A loaded page changed and freed, a new one past the loaded slots, then saved and read back.
  TACRPage *P = Back.GetPage(1, 7);
  P->GetData()[1] = 99;
  Back.WritePage(*P);
  Back.ReleasePage(P);
  Back.CommitSession(1);
  Back.AddFreedPage(1, 8);
  Back.CommitSession(1);
  EXPECT_FALSE(Back.IsAllocated(8));
  const std::vector<int32_t> More = MakePages(Back, 2);
  EXPECT_EQ(More, (std::vector<int32_t>{8, 600}));
  TMemoryStream Again;
  Back.SaveToStream(Again);
  Again.SetPosition(0);
  TACRMemoryPageManager Third;
  Third.LoadFromStream(Again);
  EXPECT_EQ(Third.GetAllocatedPageCount(), 601);
  EXPECT_EQ(Third.SlotData(7)[1], 99);
  EXPECT_EQ(Third.SlotData(8)[0], 9);
  EXPECT_EQ(Third.SlotData(600)[0], static_cast<uint8_t>(601));
}

TEST(ACRTemporaryPageManager, PagesAboveTheLimitLiveInTheFile) {
  TACRTemporaryPageManager M;
  M.SetMemoryPageLimit(0);
  MakePages(M, 3);
  ASSERT_FALSE(M.TempFileName().empty());
  EXPECT_EQ(M.TempFileSize(), 3 * 4096);
  // The file is unlinked once open (a killed process leaves nothing); the pages read back.
  EXPECT_FALSE(std::filesystem::exists(M.TempFileName()));
  for (int N = 0; N < 3; ++N) {
    TACRPage *P = M.GetPage(1, N);
    EXPECT_EQ(P->GetData()[0], N + 1);
    M.ReleasePage(P);
  }
  TMemoryStream S;
  M.SaveToStream(S);
  TACRTemporaryPageManager Back;
  S.SetPosition(0);
  Back.LoadFromStream(S);
  EXPECT_EQ(S.Remaining(), 0);
  // The loaded copy's file is unlinked as well: nothing is left in the temporary folder.
  ASSERT_FALSE(Back.TempFileName().empty());
  EXPECT_FALSE(std::filesystem::exists(Back.TempFileName()));
  EXPECT_EQ(Back.MemoryPageLimit(), 0);
  TACRPage *P = Back.GetPage(1, 2);
  EXPECT_EQ(P->GetData()[0], 3);
  Back.ReleasePage(P);
  EXPECT_EQ(CodeOf([&] { M.CheckReleased(); }), 20036);
  const std::string Name = M.TempFileName();
  for (int32_t N : {0, 1, 2}) M.AddFreedPage(1, N);
  M.CommitSession(1);
  EXPECT_NO_THROW(M.CheckReleased());

  // Below the limit pages stay in memory.
  TACRTemporaryPageManager Mem;
  Mem.SetMemoryPageLimit(2);
  MakePages(Mem, 3);
  EXPECT_EQ(Mem.TempFileSize(), 3 * 4096);
  TACRPage *Q = Mem.GetPage(1, 1);
  EXPECT_EQ(Q->GetData()[0], 2);
  EXPECT_FALSE(Q->OwnsBuffer);
  Mem.ReleasePage(Q);
}

TEST(ACRMemoryPageManager, DamagedFormLeavesTheManagerAsItWas) {
  TACRMemoryPageManager M;
  MakePages(M, 3);
  TMemoryStream Before;
  M.SaveToStream(Before);
  TACRMemoryPageManager Other;
  MakePages(Other, 60);
  TMemoryStream Form;
  Other.SaveToStream(Form);
  const std::string Bytes = Form.ToString();
  for (size_t Cut : {size_t(10), size_t(30), Bytes.size() - 4096, Bytes.size() - 1}) {
    TReadOnlyMemoryStream In(Bytes.data(), Cut);
    EXPECT_NE(CodeOf([&] { M.LoadFromStream(In); }), 0) << Cut;
    TMemoryStream After;
    M.SaveToStream(After);
    EXPECT_TRUE(After.ToString() == Before.ToString()) << Cut;
  }
}

TEST(ACRTemporaryPageManager, DamagedFormLeavesTheManagerAsItWas) {
  // The target: one page in memory, two in the file.
  TACRTemporaryPageManager M;
  M.SetMemoryPageLimit(1);
  MakePages(M, 3);
  TMemoryStream Before;
  M.SaveToStream(Before);
  // Another manager's form, whose inner memory form is sound.
  TACRTemporaryPageManager Other;
  Other.SetMemoryPageLimit(2);
  MakePages(Other, 4);
  TMemoryStream Form;
  Other.SaveToStream(Form);
  const std::string Bytes = Form.ToString();
  Form.SetPosition(0);
  TACRMemoryPageManager InnerPart;
  InnerPart.LoadFromStream(Form);
  const int64_t OuterStart = Form.Position();
  TACRBitsArray MapPart;
  MapPart.LoadFromStream(Form);
  const int64_t CountAt = Form.Position();

  std::string BadCount = Bytes;
  BadCount[static_cast<size_t>(CountAt)] = 9;
  struct Case {
    const char *Name;
    std::string Bytes;
  };
  const std::vector<Case> Cases = {
      {"cut after the inner form", Bytes.substr(0, static_cast<size_t>(OuterStart))},
      {"cut inside the map", Bytes.substr(0, static_cast<size_t>(OuterStart + 5))},
      {"cut inside the fields", Bytes.substr(0, static_cast<size_t>(CountAt + 10))},
      {"cut inside the file bytes", Bytes.substr(0, Bytes.size() - 100)},
      {"page count unlike the map", BadCount},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TReadOnlyMemoryStream In(C.Bytes);
    EXPECT_NE(CodeOf([&] { M.LoadFromStream(In); }), 0);
    TMemoryStream After;
    M.SaveToStream(After);
    EXPECT_TRUE(After.ToString() == Before.ToString());
    for (int32_t N : {0, 1, 2}) {
      TACRPage *P = M.GetPage(1, N);
      EXPECT_EQ(P->GetData()[0], N + 1);
      M.ReleasePage(P);
    }
  }
  // The sound form still loads.
  TReadOnlyMemoryStream In(Bytes);
  M.LoadFromStream(In);
  EXPECT_EQ(M.MemoryPageLimit(), 2);
  TACRPage *P = M.GetPage(1, 3);
  EXPECT_EQ(P->GetData()[0], 4);
  M.ReleasePage(P);
}

} // namespace

namespace {

// A page list checked step by step against a plain model: pages in order, and per number the
// page added last that is still in the list. Numbers are drawn from a small range spread over
// many table slots, so that probe runs collide, wrap and shift back on removal.
TEST(ACRPageList, MatchesAModelUnderRandomAddsRemovesAndMoves) {
  std::mt19937 Rng(11);
  TACRPageList L;
  std::vector<TACRPage *> Order;
  std::map<int32_t, TACRPage *> Leads; // the number's page as the list must report it
  const int32_t Numbers[] = {0, 1, 2, 16, 32, 33, 64, 1000, 4096, -1, 70000, 17, 48};
  for (int Step = 0; Step < 4000; ++Step) {
    const unsigned Op = Rng() % 10;
    if (Op < 4 || Order.empty()) {
      auto P = std::make_unique<TACRPage>(nullptr);
      P->PageNo = Numbers[Rng() % std::size(Numbers)];
      TACRPage *Raw = L.Add(std::move(P));
      Order.push_back(Raw);
      Leads[Raw->PageNo] = Raw;
    } else if (Op < 7) {
      TACRPage *P = Order[Rng() % Order.size()];
      std::unique_ptr<TACRPage> Out = L.Extract(P);
      ASSERT_EQ(Out.get(), P);
      EXPECT_EQ(P->CurrentList, nullptr);
      Order.erase(std::find(Order.begin(), Order.end(), P));
      if (auto It = Leads.find(P->PageNo); It != Leads.end() && It->second == P) Leads.erase(It);
      EXPECT_EQ(L.Extract(P), nullptr) << "an extracted page is no longer in the list";
    } else if (Op < 9) {
      TACRPage *P = Order[Rng() % Order.size()];
      L.MoveToBack(P);
      Order.erase(std::find(Order.begin(), Order.end(), P));
      Order.push_back(P);
    } else {
      for (TACRPage *P : Order) P->UseCount = static_cast<int32_t>(Rng() % 3 == 0);
      const int32_t Keep = static_cast<int32_t>(Rng() % 8);
      // Dropped pages are deleted: the model decides from what it read before.
      std::vector<TACRPage *> Kept;
      int32_t Left = static_cast<int32_t>(Order.size());
      for (TACRPage *P : Order) {
        if (Left > Keep && P->UseCount == 0) {
          --Left;
          if (auto It = Leads.find(P->PageNo); It != Leads.end() && It->second == P) Leads.erase(It);
          continue;
        }
        Kept.push_back(P);
      }
      L.DropUnusedFromFront(Keep);
      Order = Kept;
    }
    ASSERT_EQ(L.Pages(), Order) << "step " << Step;
    ASSERT_EQ(L.Count(), static_cast<int32_t>(Order.size()));
    ASSERT_EQ(L.First(), Order.empty() ? nullptr : Order.front());
    for (int32_t No : Numbers) {
      auto It = Leads.find(No);
      ASSERT_EQ(L.Find(No), It == Leads.end() ? nullptr : It->second) << "step " << Step << " number " << No;
    }
    for (TACRPage *P : Order) ASSERT_TRUE(L.Contains(P));
  }
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Find(0), nullptr);
}

} // namespace

// The page manager's lock: its owner enters again and again, another thread neither gets it
// while it is held nor after a partial unlock, and under contention from several threads that
// each enter it twice no two ever hold it at once.
TEST(ACRRecursiveLock, ReentersForItsOwnerAndExcludesOtherThreads) {
  TACRRecursiveLock L;
  L.lock();
  L.lock();
  EXPECT_TRUE(L.try_lock());
  auto OtherGets = [&L] {
    bool Got = false;
    std::thread T([&] {
      Got = L.try_lock();
      if (Got) L.unlock();
    });
    T.join();
    return Got;
  };
  EXPECT_FALSE(OtherGets());
  L.unlock();
  L.unlock();
  EXPECT_FALSE(OtherGets()); // still held once
  L.unlock();
  EXPECT_TRUE(OtherGets());

  int Inside = 0, Overlaps = 0;
  int64_t Count = 0;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < 20000; ++I) {
        std::lock_guard<TACRRecursiveLock> Outer(L);
        std::lock_guard<TACRRecursiveLock> Inner(L);
        if (++Inside != 1) ++Overlaps;
        ++Count;
        --Inside;
      }
    });
  for (std::thread &T : Threads) T.join();
  EXPECT_EQ(0, Overlaps);
  EXPECT_EQ(80000, Count);
  EXPECT_TRUE(L.try_lock());
  L.unlock();
}
