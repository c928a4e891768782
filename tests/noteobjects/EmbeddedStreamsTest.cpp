// Embedded control streams: blob and doodle pixel data round trips, the corrupt-input
// table, the Flash movie property, the controls' component streams, and RVF documents that
// hold every note control loading and saving back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "noteobjects/EmbeddedStreams.h"
#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/ZerbDoodle2.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/rtl/Endian.h"
#include "platform/vclstream/Filer.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace {

// Encodes V as four little-endian bytes, used to build the expected stream contents by hand.
std::string Le32(int32_t V) {
  std::string s;
  plat::AppendLE<int32_t>(s, V);
  return s;
}

// Writes C as a root component through the filer and returns the stream bytes.
std::string Component(TComponent &C) {
  TMemoryStream s;
  TWriter w(s);
  w.WriteRootComponent(C);
  return s.ToString();
}

template <class T>
std::unique_ptr<T> ReadComponent(const std::string &Bytes) {
  auto c = std::make_unique<T>();
  TReadOnlyMemoryStream s(Bytes);
  TReader r(s);
  r.ReadRootComponent(*c);
  return c;
}

// Options that store control bodies along with text and paragraph styles, so the documents below
// keep every control when saved.
constexpr TRVFOptions SaveControls = rvfoSaveControlsBody | rvfoSaveTextStyles | rvfoSaveParaStyles;

// A document with its own style sheet.
struct TDoc {
  TRVStyle Style;
  TRVRootData D{&Style};
  // The options are set here, before any item is added or saved.
  explicit TDoc(TRVFOptions Options = SaveControls) { D.SetRVFOptions(Options); }
  // Wraps the control in a control item of D and adds it as an item named Name.
  void AddControl(const std::string &Name, std::unique_ptr<TControl> C) {
    auto item = std::make_unique<TRVControlItemInfo>(&D);
    item->SetControl(std::move(C), &D);
    D.AddItem(Name, std::move(item));
  }
  std::string Save() {
    TMemoryStream s;
    // A failed save records a test failure but still returns whatever bytes were written.
    EXPECT_TRUE(D.SaveRvf(s, false, nullptr, nullptr, clNone));
    return s.ToString();
  }
  bool Load(std::string_view Bytes) {
    TReadOnlyMemoryStream s(Bytes);
    TColor c = clNone;
    // The loaded background colour is not checked; only the load result is returned.
    return D.LoadRvf(s, c, nullptr, nullptr);
  }
};

// The bytes of an item-free document under SaveControls, used below to find the annotation's empty
// pop-up inside its component stream.
std::string EmptyRvf() {
  TDoc d;
  return d.Save();
}

} // namespace

TEST(EmbeddedControlBlob, RoundTripFromAnyPosition) {
  TMemoryStream s;
  s.WriteBytes("xyz"); // P = 3
  TEmbeddedControlBlob::Write(s, [](TStream &S) { S.WriteBytes("payload"); });
  // A blob is a 32-bit little-endian length followed by the payload, so after writing from
  // position 3 the stream ends at 3 + 4 + 7 = 14.
  EXPECT_EQ(s.Position(), 3 + 4 + 7);
  EXPECT_EQ(s.ToString(), "xyz" + Le32(7) + "payload");
  s.SetPosition(3);
  EXPECT_EQ(TEmbeddedControlBlob::Read(s), "payload");
  TMemoryStream e;
  // An empty payload still writes its 4-byte zero length.
  TEmbeddedControlBlob::WriteBytes(e, "");
  EXPECT_EQ(e.ToString(), Le32(0));
}

TEST(EmbeddedStreams, CorruptInputTable) {
  struct Case {
    const char *Name;
    std::string Bytes;
    std::function<void(TStream &)> Read;
  };
  auto blob = [](TStream &S) { TEmbeddedControlBlob::Read(S); };
  auto doodle = [](TStream &S) {
    TBitmap32 b;
    int32_t w = 0, h = 0;
    TDoodlePixelData::Read(S, b, w, h);
  };
  auto flash = [](TStream &S) {
    TZerbFlashInner f;
    f.ReadMovie(S);
  };
  // Each case is short, negative or too large in a different way, and every one must raise
  // EReadError; for the overflow case 4 × 0x8000 × 0x8000 is 2^32, which wraps to 0 in 32 bits,
  // and the 40000-wide case does carry all 160000 bytes yet must still be refused for its size.
  const Case cases[] = {
      {"blob: no length", "\x01\x02", blob},
      {"blob: negative length", Le32(-1), blob},
      {"blob: length beyond the data", Le32(10) + "abc", blob},
      {"blob: length INT_MAX", Le32(INT32_MAX), blob},
      {"doodle: no sizes", Le32(1), doodle},
      {"doodle: negative width", Le32(-1) + Le32(1) + Le32(0), doodle},
      {"doodle: negative height", Le32(1) + Le32(-5), doodle},
      {"doodle: pixels missing", Le32(2) + Le32(2) + std::string(12, '\0'), doodle},
      {"doodle: 32-bit overflow of 4 x W x H", Le32(0x8000) + Le32(0x8000) + std::string(16, '\0'), doodle},
      {"doodle: side too large", Le32(40000) + Le32(1) + std::string(160000, '\0'), doodle},
      {"flash: no length", "\x05", flash},
      {"flash: length beyond the data", Le32(100) + "swf", flash},
  };
  for (const Case &c : cases) {
    TReadOnlyMemoryStream s(c.Bytes);
    EXPECT_THROW(c.Read(s), EReadError) << c.Name;
  }
}

TEST(DoodlePixelData, RoundTripsAndSizes) {
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, 0x11223344u);
  b.SetPixel(1, 0, 0xFF000080u);
  TMemoryStream s;
  TDoodlePixelData::Write(s, b, 2, 1);
  // Width and height come first, then each pixel as four little-endian bytes, so 0x11223344 is
  // stored as 44 33 22 11.
  EXPECT_EQ(s.ToString(), Le32(2) + Le32(1) + std::string("\x44\x33\x22\x11\x80\x00\x00\xFF", 8));
  s.SetPosition(0);
  TBitmap32 r;
  int32_t w = 0, h = 0;
  TDoodlePixelData::Read(s, r, w, h);
  EXPECT_EQ(r.Pixel(0, 0), 0x11223344u);
  EXPECT_EQ(r.Pixel(1, 0), 0xFF000080u);

  TMemoryStream z; // a 0 x 0 picture writes 8 bytes
  TDoodlePixelData::Write(z, TBitmap32(), 0, 0);
  EXPECT_EQ(z.ToString(), Le32(0) + Le32(0));
  // A picture 5 x 0 reads as empty and writes its sizes back.
  const std::string fiveByZero = Le32(5) + Le32(0);
  TReadOnlyMemoryStream in(fiveByZero);
  // The bitmap reads as empty, but w and h keep 5 and 0 so the write below reproduces both sizes.
  TDoodlePixelData::Read(in, r, w, h);
  EXPECT_TRUE(r.Empty());
  TMemoryStream out;
  TDoodlePixelData::Write(out, r, w, h);
  EXPECT_EQ(out.ToString(), fiveByZero);
}

TEST(ZerbFlashInner, MovieProperty) {
  TZerbFlashInner f;
  // No movie: no "FlashMovie" in the component stream.
  EXPECT_EQ(Component(f).find("FlashMovie"), std::string::npos);
  const std::string zero = Le32(0);
  TReadOnlyMemoryStream z(zero);
  // A zero-length movie reads as an empty movie stream.
  f.ReadMovie(z);
  EXPECT_EQ(f.MovieStream.Size(), 0);

  // 4 + 2000 = 2004 bytes; the placeholder below shows this as 2 KB, so the size is rounded to the
  // nearest kilobyte, since truncation would give 1.
  const std::string movie = "FWS\x09" + std::string(2000, '\x7F');
  f.MovieStream.WriteBytes(movie);
  const std::string comp = Component(f);
  EXPECT_NE(comp.find("FlashMovie"), std::string::npos);
  auto back = ReadComponent<TZerbFlashInner>(comp);
  EXPECT_EQ(back->MovieStream.ToString(), movie);
  // Writing the read-back control must give the same bytes, so the movie property survives a
  // second round trip unchanged.
  EXPECT_EQ(Component(*back), comp);
  EXPECT_EQ(back->PlaceholderText(), u"Flash movie (2 KB) - cannot be played");
  // A negative length leaves the movie as it is.
  const std::string neg = Le32(-4);
  TReadOnlyMemoryStream n(neg);
  back->ReadMovie(n);
  EXPECT_EQ(back->MovieStream.ToString(), movie);
  // Nothing is written to disk.
  EXPECT_FALSE(back->PlayFromTempFile());
  EXPECT_TRUE(back->TempFileName.empty());
}

TEST(EmbeddedControls, ComponentStreamsRoundTrip) {
  RegisterNoteObjectClasses();
  // Annotation with an empty pop-up document: the blob holds an empty RVF document.
  TZerbRVAnnotate a;
  a.SetTitleCaption("Note title");
  a.ImageIndexOpen = 3;
  a.LastWidth = 320;
  const std::string ac = Component(a);
  const std::string empty = EmptyRvf();
  // The outer length counts the inner 4-byte length field plus the empty document's bytes, so the
  // pop-up document is a length-prefixed blob inside a length-prefixed value.
  EXPECT_NE(ac.find("ZerbRVAnnotate" + std::string("\x0A") + Le32(int32_t(empty.size()) + 4) +
                    Le32(int32_t(empty.size())) + empty),
            std::string::npos);
  auto a2 = ReadComponent<TZerbRVAnnotate>(ac);
  EXPECT_EQ(a2->TitleCaption(), "Note title");
  EXPECT_EQ(a2->Popup->TitleText, u"Note title");
  EXPECT_EQ(a2->ImageIndexOpen, 3);
  EXPECT_EQ(a2->LastWidth, 320);
  // LastHeight is never set on the original, so 200 is the value the control carries when unset.
  EXPECT_EQ(a2->LastHeight, 200);
  EXPECT_EQ(Component(*a2), ac);

  // Doodle: picture and scale.
  TZerbPaint p;
  p.Bitmap().SetSize(3, 2);
  p.Bitmap().SetPixel(2, 1, 0x80FF0000u);
  p.SetScale(2.5f);
  const std::string pc = Component(p);
  EXPECT_NE(pc.find("Bitmap.Data"), std::string::npos);
  auto p2 = ReadComponent<TZerbPaint>(pc);
  // The single pixel written at (2, 1), alpha included, must come back from the picture data
  // unchanged.
  EXPECT_EQ(p2->Bitmap().Pixel(2, 1), 0x80FF0000u);
  EXPECT_EQ(p2->Scale(), 2.5f);
  EXPECT_EQ(Component(*p2), pc);

  // Nested document with text.
  TZerbRVE n;
  n.Document().AddTextRaw("inner text", 0, {}, 0);
  n.Doc().Changed();
  const std::string nc = Component(n);
  auto n2 = ReadComponent<TZerbRVE>(nc);
  ASSERT_EQ(n2->Document().ItemCount(), 1);
  EXPECT_EQ(n2->Document().ItemRawText(0), "inner text");
  EXPECT_EQ(Component(*n2), nc);
}

// The reader's registration also names the picture classes an HTML export keeps as they are.
TEST(EmbeddedControls, RegistrationListsGifAndPngForHtmlExport) {
  RegisterNoteObjectClasses();
  // Registering twice must still list each picture class once, so repeated registration adds no
  // duplicate names.
  RegisterNoteObjectClasses();
  const auto names = TCustomRVData::HtmlGraphicClasses();
  EXPECT_EQ(std::count(names.begin(), names.end(), "TGIFImage"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TPNGObject"), 1);
}

TEST(EmbeddedControls, RvfDocumentWithEveryControlSavesBackByteForByte) {
  RegisterNoteObjectClasses();
  // The same document is checked in text RVF and in binary RVF.
  for (TRVFOptions binary : {TRVFOptions(0), TRVFOptions(rvfoSaveBinary)}) {
    std::string original;
    {
      TDoc d(SaveControls | binary);
      d.D.AddTextRaw("before", 0, {}, 0);
      auto a = std::make_unique<TZerbRVAnnotate>();
      a->SetTitleCaption("A");
      a->Popup->Editor.Document().AddTextRaw("annotation body", 0, {}, 0);
      a->Popup->Editor.Changed();
      d.AddControl("ann", std::move(a));
      // A nested document that itself holds a doodle.
      auto n = std::make_unique<TZerbRVE>();
      auto inner = std::make_unique<TZerbPaint>();
      inner->Bitmap().SetSize(1, 1);
      inner->Bitmap().SetPixel(0, 0, 0xFF00FF00u);
      auto item = std::make_unique<TRVControlItemInfo>(&n->Document());
      item->SetControl(std::move(inner), &n->Document());
      n->Document().AddItem("innerdoodle", std::move(item));
      n->Doc().Changed();
      d.AddControl("nested", std::move(n));
      auto p = std::make_unique<TZerbPaint>();
      p->Bitmap().SetSize(2, 2);
      p->Bitmap().Clear(0xFF123456u);
      d.AddControl("doodle", std::move(p));
      auto f = std::make_unique<TZerbFlashInner>();
      f->MovieStream.WriteBytes("FWS movie bytes");
      d.AddControl("flash", std::move(f));
      original = d.Save();
    }
    TDoc loaded(SaveControls | binary);
    ASSERT_TRUE(loaded.Load(original));
    // The text item "before" plus the four controls; the controls sit at indexes 1 to 4.
    ASSERT_EQ(loaded.D.ItemCount(), 5);
    // Treats item i as a control item, which holds only for indexes 1 to 4.
    auto ctl = [&](int32_t i) { return static_cast<TRVControlItemInfo *>(loaded.D.ItemAt(i))->Control.get(); };
    auto *a = dynamic_cast<TZerbRVAnnotate *>(ctl(1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Popup->Editor.Document().ItemRawText(0), "annotation body");
    auto *n = dynamic_cast<TZerbRVE *>(ctl(2));
    ASSERT_TRUE(n);
    ASSERT_EQ(n->Document().ItemCount(), 1);
    auto *innerItem = static_cast<TRVControlItemInfo *>(n->Document().ItemAt(0));
    auto *inner = dynamic_cast<TZerbPaint *>(innerItem->Control.get());
    ASSERT_TRUE(inner); // the control inside the nested document kept its body
    EXPECT_EQ(inner->Bitmap().Pixel(0, 0), 0xFF00FF00u);
    EXPECT_TRUE(dynamic_cast<TZerbPaint *>(ctl(3)));
    auto *f = dynamic_cast<TZerbFlashInner *>(ctl(4));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->MovieStream.ToString(), "FWS movie bytes");
    // Saving the loaded document must reproduce the original bytes exactly, the nested doodle and
    // the movie included.
    EXPECT_EQ(loaded.Save(), original) << (binary ? "binary" : "text");
  }
}

TEST(EmbeddedControls, DamagedControlDataFailsOnlyThatRead) {
  RegisterNoteObjectClasses();
  TZerbRVE n;
  const std::string good = Component(n);
  // Cut the stream inside the blob: the component read raises, never crashes.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::string bad = good.substr(0, cut);
    TZerbRVE r;
    TReadOnlyMemoryStream s(bad);
    TReader rd(s);
    EXPECT_THROW(rd.ReadRootComponent(r), EReadError) << cut;
  }
}

TEST(EmbeddedControls, NestingDepthIsBounded) {
  RegisterNoteObjectClasses();
  // Nested documents inside nested documents, deeper than the limit.
  std::unique_ptr<TZerbRVE> outer = std::make_unique<TZerbRVE>();
  // Each pass wraps the document built so far as the single control item of a new one, giving
  // MaxEmbeddedDocumentDepth + 4 levels around the innermost.
  for (int i = 0; i < MaxEmbeddedDocumentDepth + 4; ++i) {
    auto wrap = std::make_unique<TZerbRVE>();
    wrap->Document().SetRVFOptions(wrap->Document().GetRVFOptions());
    auto item = std::make_unique<TRVControlItemInfo>(&wrap->Document());
    item->SetControl(std::move(outer), &wrap->Document());
    wrap->Document().AddItem("n", std::move(item));
    wrap->Doc().Changed();
    outer = std::move(wrap);
  }
  const std::string bytes = Component(*outer);
  TZerbRVE r;
  TReadOnlyMemoryStream s(bytes);
  TReader rd(s);
  rd.ReadRootComponent(r);
  // The levels past the limit are not parsed; the bytes read are still written back.
  int levels = 0;
  // Follows the chain of single items down while each level holds exactly one item whose control
  // is a nested document, counting the levels passed.
  for (TZerbRVE *cur = &r; cur && cur->Document().ItemCount() == 1; ++levels)
    cur = dynamic_cast<TZerbRVE *>(static_cast<TRVControlItemInfo *>(cur->Document().ItemAt(0))->Control.get());
  // The count may be one short of the limit or equal to it; the levels beyond are kept as unparsed
  // bytes.
  EXPECT_GE(levels, MaxEmbeddedDocumentDepth - 1);
  EXPECT_LE(levels, MaxEmbeddedDocumentDepth);
  // Writing back must reproduce the full stream, the unparsed deeper levels included.
  EXPECT_EQ(Component(r), bytes);
}
