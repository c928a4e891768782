// Animated pictures in the viewer: an animator plays the frames of one picture item, and the
// document's list advances those whose frame time is up on each tick of the control's timer.
#include "richdoc/widget/RVAnimator.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>

#include "platform/gfx/Graphics.h"
#include "richdoc/view/CRVFData.h"

TRVFrameAnimator::TRVFrameAnimator(std::vector<QImage> Frames, std::vector<int32_t> Delays)
    : FFrames(std::move(Frames)), FDelays(std::move(Delays)) {
  // The delays are fitted to the frame count: missing delays get MinDelayReplacement and extra
  // ones are dropped. Any delay below MinDelay, such as 10 or 0, becomes MinDelayReplacement, so a
  // 10 ms frame shows for 100 ms.
  FDelays.resize(FFrames.size(), MinDelayReplacement);
  for (int32_t &d : FDelays)
    if (d < MinDelay) d = MinDelayReplacement;
  // The first frame's time starts running at once. An animator with no frames still gets a
  // positive wait.
  Remaining = FFrames.empty() ? MinDelayReplacement : FDelays[0];
}

TRVFrameAnimator::~TRVFrameAnimator() {
  // An animator that is still in a list leaves it, so the list keeps no pointer to a freed
  // animator.
  if (FList) FList->Remove(*this);
}

std::unique_ptr<TRVFrameAnimator> TRVFrameAnimator::FromGraphic(const TGraphic &Graphic) {
  const auto *image = dynamic_cast<const TImageGraphic *>(&Graphic);
  if (!image || image->Data().empty()) return nullptr;
  // fromRawData wraps the picture's bytes without copying them. This holds because the picture
  // outlives the buffer and the reader in this function.
  QByteArray bytes = QByteArray::fromRawData(image->Data().data(), static_cast<qsizetype>(image->Data().size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A format without animation, or with exactly one image, is a still picture. Any other count is
  // settled by the frames actually read, and fewer than two of them gives null below.
  if (!reader.supportsAnimation() || reader.imageCount() == 1) return nullptr;
  std::vector<QImage> frames;
  std::vector<int32_t> delays;
  int64_t pixels = 0;
  // Damaged or huge pictures animate the frames read before the damage or the limit.
  while (static_cast<int32_t>(frames.size()) < MaxFrames) {
    QImage frame;
    if (!reader.read(&frame) || frame.isNull()) break;
    // The pixels are summed in 64 bits over all frames. The frame that passes the limit is
    // dropped, and so is every frame after it. For example, frames of 256×256 (65,536 px each)
    // keep 256 frames, which add up to exactly 16,777,216 and are not over the limit; the 257th is
    // dropped.
    pixels += static_cast<int64_t>(frame.width()) * frame.height();
    if (pixels > MaxPixels) break;
    // The reader's wait before the next image is stored as the display time of the frame just
    // read.
    delays.push_back(reader.nextImageDelay());
    frames.push_back(std::move(frame));
  }
  if (frames.size() < 2) return nullptr;
  return std::make_unique<TRVFrameAnimator>(std::move(frames), std::move(delays));
}

void TRVFrameAnimator::Draw(TCanvas &Canvas, int32_t X, int32_t Y) {
  if (FFrames.empty()) return;
  const QImage &frame = FFrames[FFrame];
  // The item's image size, when it is positive, scales each frame to the item's size. Otherwise
  // the frame's own size is used.
  int32_t w = FItem ? FItem->GetImageWidth(nullptr) : 0, h = FItem ? FItem->GetImageHeight(nullptr) : 0;
  if (w <= 0) w = frame.width();
  if (h <= 0) h = frame.height();
  Canvas.StretchDrawImage(Bounds(X, Y, w, h), frame);
}

void TRVFrameAnimator::Update(TCustomRVItemInfo &Item, TCustomRVData *Document) {
  FItem = &Item;
  FDocument = Document;
}

void TRVFrameAnimator::Reset() {
  FFrame = 0;
  Remaining = FFrames.empty() ? MinDelayReplacement : FDelays[0];
}

void TRVFrameAnimator::ChangeFrame() {
  if (FFrames.empty()) return;
  // The frame index wraps: with 3 frames, frame 2 goes back to frame 0.
  FFrame = (FFrame + 1) % FrameCount();
  Remaining = FDelays[FFrame];
}

bool TRVFrameAnimator::ClientRect(TRect &R) const {
  // Only a formatted document has draw lines. For any other document, and for an animator with no
  // item, the place is unknown.
  auto *doc = dynamic_cast<TCustomRVFormattedData *>(FDocument);
  if (!doc || !FItem) return false;
  // DrawItemNo is only a hint. It is trusted only when its draw line names this same item.
  int32_t d = FItem->DrawItemNo;
  const TRVDrawLineInfo *hint = d >= 0 && d < doc->DrawLines.Count() ? doc->DrawLines[d] : nullptr;
  if (!hint || hint->ItemNo < 0 || hint->ItemNo >= doc->ItemCount() || doc->ItemAt(hint->ItemNo) != FItem)
    d = doc->FirstLineOfItem(doc->IndexOfItem(FItem)); // the hint is out of date
  if (d < 0) return false;
  const TRVDrawLineInfo &dl = *doc->DrawLines[d];
  // The line found by search is checked again. A mismatch means the item is not laid out.
  if (dl.ItemNo < 0 || dl.ItemNo >= doc->ItemCount() || doc->ItemAt(dl.ItemNo) != FItem) return false;
  // Subtracting the document's scroll offsets turns document coordinates into client coordinates.
  R = Bounds(dl.Left - doc->GetHScrollOffset(), dl.Top - doc->GetVScrollOffset(), dl.Width, dl.Height);
  return true;
}

// ---- the list ----

TRVAnimatorList::~TRVAnimatorList() {
  // Animators that outlive the list must not call Remove on it from their destructors.
  for (TRVFrameAnimator *a : FItems) a->FList = nullptr;
}

void TRVAnimatorList::Add(TRVFrameAnimator &Animator) {
  // Adding an animator twice does nothing. An animator belongs to at most one list, so it is first
  // taken out of any other list.
  if (Animator.FList == this) return;
  if (Animator.FList) Animator.FList->Remove(Animator);
  Animator.FList = this;
  FItems.push_back(&Animator);
}

void TRVAnimatorList::Remove(TRVFrameAnimator &Animator) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), &Animator), FItems.end());
  if (Animator.FList == this) Animator.FList = nullptr;
}

int32_t TRVAnimatorList::MinimalInterval() const {
  // The minimum of the remaining times: 40 and 120 give 40. An overdue animator (Remaining ≤ 0)
  // gives 1, and an empty list gives 0.
  int32_t r = INT32_MAX;
  for (const TRVFrameAnimator *a : FItems) r = std::min(r, a->Remaining);
  return FItems.empty() ? 0 : std::max(r, 1);
}

void TRVAnimatorList::Repaint(const TRVFrameAnimator &Animator) {
  TRect r{};
  if (Animator.ClientRect(r)) FRoot.InvalidateClientRect(r);
  else FRoot.InvalidateOwnerControl();
}

void TRVAnimatorList::TimerEvent(int32_t Elapsed) {
  // A copy: repainting may not change the list, but an item freed meanwhile must not be
  // visited through a stale position.
  const std::vector<TRVFrameAnimator *> items = FItems;
  for (TRVFrameAnimator *a : items) {
    // Animators that were removed from the list during this tick are skipped.
    if (std::find(FItems.begin(), FItems.end(), a) == FItems.end()) continue;
    // A tick of 40 ms leaves 60 of 100. When the time reaches 0 or below, the animator moves on by
    // one frame only and starts that frame's full delay. Any overshoot is not carried over.
    a->Remaining -= Elapsed;
    if (a->Remaining > 0) continue;
    a->ChangeFrame();
    Repaint(*a);
  }
}

void TRVAnimatorList::Reset() {
  for (TRVFrameAnimator *a : FItems) {
    a->Reset();
    Repaint(*a);
  }
}

void TRVAnimatorList::FreeAll() {
  while (!FItems.empty()) {
    // Each pass shrinks FItems. When an item owns the animator, resetting the item's pointer
    // destroys the animator, and its destructor removes it from the list. Any other animator is
    // only removed from the list.
    TRVFrameAnimator *a = FItems.back();
    auto *picture = dynamic_cast<TRVGraphicItemInfo *>(a->FItem);
    if (picture && picture->Animator.get() == a) {
      picture->Animator.reset(); // leaves the list
    } else {
      Remove(*a);
    }
  }
  FRoot.InvalidateOwnerControl();
}

// ---- the model's hook ----

namespace {
void MakeAnimator(TCustomRVItemInfo &Item, TGraphic &Image, TCustomRVData &Document,
                  std::unique_ptr<TRVAnimator> &Animator) {
  // An existing animator is reused and only pointed at the item. No animator is made for a still
  // picture.
  if (!Animator) Animator = TRVFrameAnimator::FromGraphic(Image);
  if (Animator) Animator->Update(Item, &Document);
}
} // namespace

void RVInstallAnimatorHook() {
  // A hook that was set earlier is kept.
  if (!RVAnimatorHook) RVAnimatorHook = MakeAnimator;
}
