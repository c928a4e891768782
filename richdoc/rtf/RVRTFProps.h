#pragma once
// TRVRTFReaderProperties: the RTF import settings of a viewer, and the builder that turns
// the RTF reader's events into document items (text, tabs, pictures, list markers) while
// choosing or adding the text, paragraph and list styles of the document's style sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "richdoc/model/RVTypes.h"
#include "richdoc/rtf/RVRTFTypes.h"

class TStream;
class TCustomRVData;
class TGraphic;
enum TRVBorderStyle : uint8_t;

enum TRVReaderUnicode : uint8_t { rvruMixed, rvruNoUnicode, rvruOnlyUnicode };
enum TRVReaderStyleMode : uint8_t { rvrsUseSpecified, rvrsUseClosest, rvrsAddIfNeeded };
enum TRVRTFHighlight : uint8_t { rtfhlIgnore, rtfhlFixedColors, rtfhlColorTable };

inline constexpr const char *errRVNegativeValue = "Value must not be negative";

// An RTF border side (style code of the reader, width in twips) as a paragraph border for
// a screen of Ppi pixels per inch; RightOrBottom: the side the style is taken from.
void RVRTFConvertBorderStyle(uint8_t RtfStyle, int32_t Twips, int32_t Ppi, bool RightOrBottom, TRVBorderStyle &Style,
                             int32_t &Width, int32_t &Inner);

class TRVRTFReaderProperties {
public:
  // The read-hyperlink hook of the viewer: Target and Extras as read; Text, Tag and StyleNo
  // may be changed (StyleNo: the text style, or StyleNoPicture / StyleNoHotPicture for a
  // picture, which the hook may turn into a hot picture).
  using TReadHyperlinkEvent = std::function<void(const std::string &Target, const std::string &Extras,
                                                 std::string &Text, TRVTag &Tag, int32_t &StyleNo)>;
  // The read-hyperlink event of the document read into (a viewer's document raises its
  // control's event): asked once per import with that document; a handler it gives is this
  // import's OnReadHyperlink, and without one the properties' own handler serves.
  using TDocumentReadHyperlink = std::function<TReadHyperlinkEvent(TCustomRVData &Document)>;
  // Consulted by the closest-match searches: Allowed may be cleared for style StyleNo.
  using TStyleFilterEvent = std::function<void(int32_t StyleNo, bool TextStyle, bool &Allowed)>;
  // The import-picture hook of the viewer: a graphic for a picture named by Location in a
  // field (a file name or an address, given as read). Without a graphic the reader loads
  // files inside the base path itself; Invalid marks a graphic that stands for a missing one.
  using TImportPictureEvent =
      std::function<void(const std::string &Location, std::unique_ptr<TGraphic> &Graphic, bool &Invalid)>;

  TRVRTFReaderProperties();
  ~TRVRTFReaderProperties();

  // ---- published settings ----
  TRVReaderUnicode UnicodeMode = rvruNoUnicode;
  TRVReaderStyleMode TextStyleMode = rvrsUseClosest;
  TRVReaderStyleMode ParaStyleMode = rvrsUseClosest;
  bool IgnorePictures = false;
  bool IgnoreTables = false;
  bool UseHypertextStyles = false;
  bool SkipHiddenText = true;
  bool AutoHideTableGridLines = false;
  bool LineBreaksAsParagraphs = false;
  bool StoreImagesFileNames = false;
  bool ExtractMetafileBitmaps = true;
  TRVRTFHighlight ConvertHighlight = rtfhlColorTable;
  int32_t TextStyleNo() const { return FTextStyleNo; }
  int32_t ParaStyleNo() const { return FParaStyleNo; }
  // Raise ERichPaneError "Value must not be negative" for a negative value.
  void SetTextStyleNo(int32_t Value);
  void SetParaStyleNo(int32_t Value);

  // ---- public settings ----
  // Pictures named by file and relative hyperlink targets are resolved against it.
  std::string BasePath;
  // Documents that receive the RTF header and footer (none by default).
  TCustomRVData *HeaderDocument = nullptr;
  TCustomRVData *FooterDocument = nullptr;
  TReadHyperlinkEvent OnReadHyperlink;
  TStyleFilterEvent OnStyleFilter;
  TImportPictureEvent OnImportPicture;
  // Set by an import that fills the header (footer) document: the distance of the header
  // from the top (of the footer from the bottom) of the page in millimetres, from \headery
  // (\footery); 0 after an import without one.
  int32_t HeaderDistance = 0;
  int32_t FooterDistance = 0;
  // A table without a preferred width takes the width of its column boundaries.
  bool FixedTableWidth = false;
  // Screen resolution used for twips -> pixels (0: the screen's).
  int32_t PixelsPerInch = 0;

  // Copies the settings except AutoHideTableGridLines and StoreImagesFileNames.
  void Assign(const TRVRTFReaderProperties &Source);

  // Reads RTF from the stream and appends it to Document; the reader's result code, 9 when
  // the document's insert hook refuses an item or anything else goes wrong.
  TRVRTFErrorCode ImportToDocument(TStream &Stream, TCustomRVData &Document);
  // The same, inserting from Index; Index receives the last inserted item (-1: none).
  TRVRTFErrorCode InsertToDocument(TStream &Stream, TCustomRVData &Document, int32_t &Index);

  // Makes TCustomRVData::ImportRtf use the builder (done by the constructor).
  static void RegisterImport();
  // Sets the documents' read-hyperlink event (one for the process; the viewer sets it).
  static void SetDocumentReadHyperlink(TDocumentReadHyperlink Hook);

  // Grid slots looked at while vertically merged cells are joined, on this thread (for tests
  // that check how the work grows with the rows).
  static uint64_t &TableMergeSteps();
  // Styles looked at (taken into an index or compared) while a text, paragraph or list style
  // equal to a wanted one is looked for, on this thread (for tests that check how the work
  // grows with the styles).
  static uint64_t &StyleMatchSteps();

private:
  struct TImport;
  TRVRTFErrorCode Run(TStream &Stream, TCustomRVData &Document, int32_t &Index, bool InsertMode);
  int32_t FTextStyleNo = 0;
  int32_t FParaStyleNo = 0;
};
