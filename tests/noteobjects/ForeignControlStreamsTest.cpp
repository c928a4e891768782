// Control bodies written by classes with more properties than ours (a player's or an
// editor's own): the control item's read skips what the class does not know, of every value
// type, and keeps reading; damage and bad values of known properties still fail the read.
#include <gtest/gtest.h>

#include <string>

#include "noteobjects/NoteObjectClasses.h"
#include "noteobjects/ZerbFlash.h"
#include "platform/vclstream/Filer.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace {

// A Flash holder's body with properties of the player around its own: Foreign writes the
// extra ones (before the holder's, then after them); Own the holder's last property.
std::string FlashBody(const std::function<void(TWriter &, TStream &)> &Foreign, const std::string &Movie,
                      int32_t Width) {
  // Builds a control body by hand: signature, class name, an empty instance name, then the
  // properties; the first list end closes the property list and the second closes the empty list
  // of owned components.
  TZerbFlashInner flash;
  flash.SetWidth(Width);
  flash.MovieStream.WriteBytes(Movie);
  TMemoryStream s;
  TWriter w(s);
  w.WriteSignature();
  w.WriteStr("TZerbFlashInner");
  w.WriteStr("");
  // Foreign is called both before and after the holder's own properties, so the Width check in the
  // first test shows that reading resumes correctly after the first group of unknown properties.
  Foreign(w, s);
  w.WriteProperties(flash);
  Foreign(w, s);
  w.WriteListEnd();
  w.WriteListEnd();
  return s.ToString();
}

// Writes one unknown property of each value kind: small and 64-bit integers, wide and empty
// strings, identifiers, a boolean, extended and single floats, a date, a set, binary data, a list,
// a dotted sub-object path and an event name. Skipping has to consume exactly each value's encoded
// length, or the next property name is misread.
void EveryValueType(TWriter &W, TStream &) {
  W.WritePropName("Quality");
  W.WriteInteger(1);
  W.WritePropName("BigNumber");
  W.WriteInteger(int64_t(1) << 40);
  W.WritePropName("Movie");
  W.WriteWideString(u"c:\\movies\\garden.swf");
  W.WritePropName("Base");
  W.WriteString("");
  W.WritePropName("ScaleMode");
  W.WriteIdent("ShowAll");
  W.WritePropName("Playing");
  W.WriteBoolean(true);
  W.WritePropName("Ratio");
  W.WriteFloat(1.5L);
  W.WritePropName("Alpha");
  W.WriteSingle(0.25f);
  W.WritePropName("Stamp");
  W.WriteDate(45000.5);
  W.WritePropName("BorderIcons");
  W.WriteSet(3, {"biSystemMenu", "biMinimize"});
  W.WritePropName("OleObjectBlob");
  W.WriteBinary([](TStream &S) { S.WriteBytes(std::string(40, '\x5A')); });
  W.WritePropName("Lines.Strings");
  W.WriteListBegin();
  W.WriteString("one");
  W.WriteString("two");
  W.WriteListEnd();
  W.WritePropName("Constraints.MinWidth"); // a sub-object the class does not have
  W.WriteInteger(20);
  W.WritePropName("OnFSCommand");
  W.WriteIdent("FlashFSCommand");
}

// The target is created as the holder class before loading, and the loader's bool is returned, so
// the failure cases can expect false.
bool LoadBody(const std::string &Body, std::unique_ptr<TComponent> &Out) {
  Out = std::make_unique<TZerbFlashInner>();
  return LoadComponentFromBinary(Body, Out, std::string(), nullptr);
}

} // namespace

TEST(ForeignControlStreams, PropertiesTheClassDoesNotKnowAreSkipped) {
  // Registration lets the class name written into the body resolve to the holder class.
  RegisterNoteObjectClasses();
  std::unique_ptr<TComponent> c;
  ASSERT_TRUE(LoadBody(FlashBody(EveryValueType, "FWS movie", 123), c));
  auto *flash = dynamic_cast<TZerbFlashInner *>(c.get());
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->MovieStream.ToString(), "FWS movie");
  EXPECT_EQ(flash->Width(), 123) << "what follows the unknown properties is read";

  // Inside a note: the document loads and keeps the holder.
  TRVStyle style;
  TRVRootData doc(&style);
  // With this option the control's body is saved inside the document, so its hex form can be found
  // in the saved bytes.
  doc.SetRVFOptions(rvfoSaveControlsBody);
  auto holder = std::make_unique<TZerbFlashInner>();
  holder->SetWidth(123);
  holder->MovieStream.WriteBytes("FWS movie");
  // This reference is kept before ownership moves into the item, so ComponentToHex can still reach
  // the holder afterwards.
  TZerbFlashInner &own = *holder;
  auto item = std::make_unique<TRVControlItemInfo>(&doc);
  item->SetControl(std::move(holder), &doc);
  doc.AddItem("movie", std::move(item));
  const std::string ownHex = ComponentToHex(own);
  TMemoryStream saved;
  ASSERT_TRUE(doc.SaveRvf(saved, false, nullptr, nullptr, clNone));
  std::string rvf = saved.ToString();
  const std::size_t at = rvf.find(ownHex);
  ASSERT_NE(at, std::string::npos);
  const std::string foreign = FlashBody(EveryValueType, "FWS movie", 123);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Encodes two digits per byte, high nibble first: byte 0x5A becomes "5A".
  for (unsigned char b : foreign) hex += {digits[b >> 4], digits[b & 15]};
  // Only the control's body is swapped, so the rest of the document loads as it was saved and the
  // unknown properties are met only by the control item's read.
  rvf.replace(at, ownHex.size(), hex);
  TRVRootData other(&style);
  TReadOnlyMemoryStream in(rvf);
  TColor color = clNone;
  ASSERT_TRUE(other.LoadRvf(in, color, nullptr, nullptr));
  ASSERT_EQ(other.ItemCount(), 1);
  auto *loaded = dynamic_cast<TZerbFlashInner *>(static_cast<TRVControlItemInfo *>(other.ItemAt(0))->Control.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->MovieStream.ToString(), "FWS movie");
}

TEST(ForeignControlStreams, DamageAndBadValuesStillFailTheRead) {
  RegisterNoteObjectClasses();
  struct TCase {
    const char *Name;
    std::function<void(TWriter &, TStream &)> Foreign;
  };
  const TCase cases[] = {
      {"unknown value type",
       [](TWriter &W, TStream &) {
         W.WritePropName("Quality");
         // No known value type matches this byte, so it cannot be skipped and the read must fail.
         W.WriteValue(static_cast<TValueType>(0x7E));
       }},
      {"binary longer than the stream",
       [](TWriter &W, TStream &S) {
         W.WritePropName("OleObjectBlob");
         W.WriteValue(vaBinary);
         // The binary value claims 0x7FFFFFFF bytes, far more than the body holds, so skipping it
         // must fail instead of running past the end.
         S.WriteInt32(0x7FFFFFFF);
       }},
      {"known property of the wrong type",
       [](TWriter &W, TStream &) {
         // Width is a property the class knows, so its value type is checked; a string there fails
         // the read instead of being skipped.
         W.WritePropName("Width");
         W.WriteString("wide");
       }},
  };
  for (const TCase &c : cases) {
    std::unique_ptr<TComponent> out;
    EXPECT_FALSE(LoadBody(FlashBody(c.Foreign, "FWS", 10), out)) << c.Name;
  }
}

TEST(ForeignControlStreams, OtherReadersStillReportUnknownProperties) {
  const std::string body = FlashBody(EveryValueType, "FWS", 10);
  TZerbFlashInner flash;
  TReadOnlyMemoryStream s(body);
  TReader r(s);
  // A plain reader read the same body without the control item's tolerance, and it raises on the
  // first unknown property.
  EXPECT_THROW(r.ReadRootComponent(flash), EPropertyError);
}
