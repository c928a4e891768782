#pragma once
// Animated pictures in the viewer: an animator plays the frames of one picture item (GIF and
// the other formats Qt reads as animations), the viewer document's list keeps the living
// animators and advances those whose frame time is up on each tick of the control's timer.
#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "richdoc/model/RVItem.h"

class TRVAnimatorList;
class TCustomRVFormattedData;

class TRVFrameAnimator : public TRVAnimator {
public:
  // Limits for pictures from documents: frames kept, and decoded pixels over all frames.
  static constexpr int32_t MaxFrames = 1000;
  static constexpr int64_t MaxPixels = 16LL * 1024 * 1024;
  // Frames shown shorter than this stay MinDelayReplacement ms (as browsers do).
  static constexpr int32_t MinDelay = 20, MinDelayReplacement = 100;

  TRVFrameAnimator(std::vector<QImage> Frames, std::vector<int32_t> Delays);
  ~TRVFrameAnimator() override;
  // The frames of a picture that moves; null for a still, empty or undecodable picture.
  static std::unique_ptr<TRVFrameAnimator> FromGraphic(const TGraphic &Graphic);

  void Draw(TCanvas &Canvas, int32_t X, int32_t Y) override;
  void Update(TCustomRVItemInfo &Item, TCustomRVData *Document) override;
  void Reset() override;

  int32_t FrameCount() const { return static_cast<int32_t>(FFrames.size()); }
  int32_t FrameIndex() const { return FFrame; }
  int32_t Delay(int32_t Frame) const { return FDelays[Frame]; }
  // Milliseconds until the next frame is due.
  int32_t Remaining = 0;
  // Shows the next frame (after the last, the first) and restarts its time.
  void ChangeFrame();
  // Where the item is shown, in client coordinates of its control; false when unknown.
  bool ClientRect(TRect &R) const;
  TCustomRVItemInfo *Item() const { return FItem; }

private:
  friend class TRVAnimatorList;
  std::vector<QImage> FFrames;
  std::vector<int32_t> FDelays;
  int32_t FFrame = 0;
  TCustomRVItemInfo *FItem = nullptr;
  TCustomRVData *FDocument = nullptr;
  TRVAnimatorList *FList = nullptr;
};

// The animators of one viewer document (not owned: each picture item owns its animator,
// which leaves the list when it goes).
class TRVAnimatorList {
public:
  explicit TRVAnimatorList(TCustomRVFormattedData &Root) : FRoot(Root) {}
  ~TRVAnimatorList();
  TRVAnimatorList(const TRVAnimatorList &) = delete;
  TRVAnimatorList &operator=(const TRVAnimatorList &) = delete;

  bool Active = false;      // the control's timer runs for this list
  int32_t LastInterval = 0; // the interval the timer was started with
  void Add(TRVFrameAnimator &Animator);
  void Remove(TRVFrameAnimator &Animator);
  bool Empty() const { return FItems.empty(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The time until the first animator is due (ms, at least 1).
  int32_t MinimalInterval() const;
  // Elapsed ms went by: every animator that is due shows its next frame and is repainted.
  void TimerEvent(int32_t Elapsed);
  // Every animator back to its first frame, repainted.
  void Reset();
  // Frees every animator (their items keep still pictures).
  void FreeAll();

private:
  TCustomRVFormattedData &FRoot;
  std::vector<TRVFrameAnimator *> FItems;
  void Repaint(const TRVFrameAnimator &Animator);
};

// Installs the picture animator hook of the document model (once per process).
void RVInstallAnimatorHook();
