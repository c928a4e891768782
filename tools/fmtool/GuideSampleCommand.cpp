// fmtool rvf-guide-sample: writes the sample publication's guide page (headings, bold, italic
// and coloured words, bulleted lists, and links to other notes by id, by title and to a
// checkpoint inside another note, and to the web) as text RVF with its own style sheet.
#include <iostream>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

// Text styles of the page, in style sheet order.
enum TGuideText : int32_t { gtNormal, gtHeading, gtSubheading, gtBold, gtItalic, gtRed, gtGreenItalic, gtLink };
// Paragraph styles.
enum TGuidePara : int32_t { gpNormal, gpHeading, gpSubheading, gpList };

// Colours used only by the text styles below. LinkHover is given to jumping styles alone, as the
// hover colour.
constexpr TColor DarkGreen = 0x00206020; // BGR
constexpr TColor Brown = 0x00204080;
constexpr TColor TomatoRed = 0x003030C8;
constexpr TColor LinkBlue = 0x00C04010;
constexpr TColor LinkHover = 0x000060E0;

// Clears the text and paragraph style lists and refills them in enum order, because the nth
// AddItem becomes style number n, which is the number the writer passes for a TGuideText or
// TGuidePara value. Reordering either table without reordering its enum changes the look of every
// piece.
void SetUpStyles(TRVStyle &Style) {
  TFontInfos &t = *Style.TextStyles();
  t.Clear();
  struct TDef {
    const char *Name;
    int32_t Size;
    TFontStyles Look;
    TColor Color;
    bool Jump;
  };
  // Entry k becomes text style k. For example, gtLink = 7 is the eighth entry and the only one
  // with Jump set, so it is the only style that acts as a link.
  const TDef texts[] = {
      {"Normal text", 10, {}, clWindowText, false},       {"Heading", 16, {fsBold}, DarkGreen, false},
      {"Subheading", 12, {fsBold}, Brown, false},         {"Bold", 10, {fsBold}, clWindowText, false},
      {"Italic", 10, {fsItalic}, clWindowText, false},    {"Red", 10, {fsBold}, TomatoRed, false},
      {"Green italic", 10, {fsItalic}, DarkGreen, false}, {"Link", 10, {fsUnderline}, LinkBlue, true}};
  for (const TDef &d : texts) {
    TFontInfo *f = t.AddItem();
    f->SetStyleName(d.Name);
    f->FontName = "Arial";
    f->Size = d.Size;
    f->Style = d.Look;
    f->Color = d.Color;
    f->Jump = d.Jump;
    if (d.Jump) f->HoverColor = LinkHover;
  }

  TParaInfos &p = *Style.ParaStyles();
  p.Clear();
  // The first paragraph style is the one that gpNormal = 0 names, so it has spacing but no style
  // name. heading, sub and list follow as 1, 2 and 3.
  TParaInfo *normal = p.AddItem();
  normal->SpaceAfter = 6;
  TParaInfo *heading = p.AddItem();
  heading->SetStyleName("Heading");
  heading->SpaceAfter = 10;
  TParaInfo *sub = p.AddItem();
  sub->SetStyleName("Subheading");
  sub->SpaceBefore = 10;
  sub->SpaceAfter = 4;
  TParaInfo *list = p.AddItem();
  list->SetStyleName("List");
  list->SpaceAfter = 3;

  TRVListInfo *bullets = Style.ListStyles()->AddItem();
  bullets->SetStyleName("Bullets");
  bullets->SetListID(0x47414944); // fixed, so that the page is written the same every time
  // This is the only level of the Bullets list: a single bullet character as the marker, with the
  // marker and text indents set here.
  TRVListLevel *level = bullets->Levels().AddItem();
  level->ListType = rvlstUnicodeBullet;
  level->FormatStringW.assign(1, u'\u2022');
  level->GetFont()->SetSize(10);
  level->MarkerIndent = 12;
  level->LeftIndent = 30;
  level->FirstIndent = 0;
}

// Appends items to the end of the document in call order. Each method returns *this, so one
// chained statement builds one paragraph.
class TGuideWriter {
public:
  explicit TGuideWriter(TCustomRVData &Doc) : FDoc(Doc) {}

  // A piece of text; the first piece of a paragraph names the paragraph style.
  TGuideWriter &Para(int32_t ParaNo, const std::string &Text, int32_t StyleNo = gtNormal) {
    // Text and Link pass -1 in place of a paragraph style, so their pieces join the paragraph
    // opened by the last Para or Bullet.
    FDoc.AddTextRaw(Text, StyleNo, {}, ParaNo);
    return *this;
  }
  TGuideWriter &Text(const std::string &Text, int32_t StyleNo = gtNormal) {
    FDoc.AddTextRaw(Text, StyleNo, {}, -1);
    return *this;
  }
  TGuideWriter &Link(const std::string &Text, const std::string &Target) {
    // The target travels as the tag's text. This holds because GuideSample sets rvoTagsArePChars
    // before any link is added.
    FDoc.AddTextRaw(Text, gtLink, {0, Target}, -1);
    return *this;
  }
  // A bulleted paragraph: the marker, then the pieces that follow it.
  TGuideWriter &Bullet() {
    // The marker item opens the list paragraph itself. The pieces chained after it pass -1 and
    // land in that paragraph, after the bullet.
    auto marker = TRVMarkerItemInfo::CreateForList(&FDoc, 0, 0, 1, false);
    marker->ParaNo = gpList;
    FDoc.AddItem("", std::move(marker));
    return *this;
  }

private:
  TCustomRVData &FDoc;
};

// Takes exactly one argument, the output path. It returns 2 on wrong usage, 1 when WriteDocument
// fails (which prints its reason on stderr), and 0 on success.
int GuideSample(const fmtool::TArgs &Args) {
  if (Args.size() != 1) {
    std::cerr << "usage: fmtool rvf-guide-sample OUT\n";
    return 2;
  }
  TRVStyle style;
  SetUpStyles(style);
  // style is declared before doc, so it is destroyed after the document built on it.
  TRVRootData doc(&style);
  doc.SetOptions(doc.GetOptions() | rvoTagsArePChars); // link targets are the tags' texts
  // Saving the text and paragraph styles puts the page's own style sheet in the file. Clearing
  // rvfoSaveBinary makes the output text RVF.
  doc.SetRVFOptions(
      static_cast<TRVFOptions>((doc.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles) & ~rvfoSaveBinary));
  TGuideWriter w(doc);
  w.Para(gpHeading, "Finding your way", gtHeading);
  // One paragraph of seven pieces: only the first names gpNormal, and the rest switch text style
  // per word.
  w.Para(gpNormal, "A page of this handbook can hold ")
      .Text("bold", gtBold)
      .Text(", ")
      .Text("italic", gtItalic)
      .Text(" and ")
      .Text("coloured", gtRed)
      .Text(" words, headings, lists and links. Click a link to follow it; Back returns here.");

  w.Para(gpSubheading, "Where to go next", gtSubheading);
  // Each Bullet() chain is one list paragraph: the marker, a link, then plain text describing what
  // kind of link it is.
  w.Bullet().Link("Tomatoes", "folimark://id.6").Text(": sowing, planting out and picking (a link by note id).");
  w.Bullet()
      .Link("The garden calendar", "folimark://go.garden calendar")
      .Text(": what to do in each month (a link by title).");
  w.Bullet()
      .Link("Using the finished compost", "folimark://id.4#Using")
      .Text(": the end of a long page (a link to a place inside a note).");
  w.Bullet().Link("The handbook on the web", "https://www.example.org/garden").Text(" (opens in your browser).");

  w.Para(gpSubheading, "Good habits", gtSubheading);
  w.Bullet().Text("Little and often: ", gtBold).Text("ten minutes a day keeps the weeds away.");
  w.Bullet().Text("Write it down: ", gtItalic).Text("note what you sowed, where and when.");
  w.Bullet().Text("Feed the soil, ", gtBold).Text("not the plants: ", gtItalic).Text("compost does the rest.");
  w.Para(gpNormal, "Happy gardening!", gtGreenItalic);

  return WriteDocument(doc, Args[0]) ? 0 : 1;
}

} // namespace

FM_TOOL_COMMAND("rvf-guide-sample", "rvf-guide-sample OUT",
                "write the sample page with styled text, lists and links as RVF", GuideSample);
