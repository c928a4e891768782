#pragma once
// TRVRTFReader: reads RTF from a byte stream and turns it into events (text runs with the
// formatting in force, pictures, objects, table notices, list-marker updates, header and
// footer notices, page breaks and progress). It builds no document.
//
// Damage is reported through the result code, never by raising. Some damage does not stop
// the reading: a picture that does not decode reaches OnNewPicture without a graphic and
// the parse ends with rtf_ec_InvalidPicture; a value that addresses a missing table entry
// or exceeds a limit is dropped and the parse ends with rtf_ec_Exception. Anything that
// stops the reading earlier wins over those.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "richdoc/rtf/RVRTFKeywords.h"
#include "richdoc/rtf/RVRTFPictures.h"
#include "richdoc/rtf/RVRTFState.h"
#include "richdoc/rtf/RVRTFTypes.h"

class TGraphic;
class TStream;

class TRVRTFReader {
public:
  using TNotifyEvent = std::function<void(TRVRTFReader &Sender)>;
  using TRVRTFNewTextEvent =
      std::function<void(TRVRTFReader &Sender, const std::string &Text, TRVRTFPosition Position)>;
  using TRVRTFNewUnicodeTextEvent =
      std::function<void(TRVRTFReader &Sender, const std::u16string &Text, TRVRTFPosition Position)>;
  // The handler takes the graphic by moving it out of Graphic (it may be null) and sets
  // Inserted. RTFPicture is null for pictures named by a field.
  using TRVRTFNewPictureEvent =
      std::function<void(TRVRTFReader &Sender, TRVRTFPicture *RTFPicture, std::unique_ptr<TGraphic> &Graphic,
                         TRVRTFPosition Position, const std::string &FileName, bool &Inserted)>;
  using TRVRTFNewObjectEvent =
      std::function<void(TRVRTFReader &Sender, TRVRTFObject &RTFObject, TRVRTFPosition Position, bool &Inserted)>;
  using TRVRTFTableEvent = std::function<void(TRVRTFReader &Sender, TRVRTFTableEventKind WhatHappens)>;
  using TRVRTFHeaderFooterEvent =
      std::function<void(TRVRTFReader &Sender, TRVRTFHeaderFooterType HFType, bool Starting, bool &Supported)>;
  using TRVRTFImportPictureEvent = std::function<void(TRVRTFReader &Sender, const std::string &Location,
                                                      std::unique_ptr<TGraphic> &Graphic, bool &Invalid)>;
  using TRVRTFProgressEvent = std::function<void(TRVRTFReader &Sender, TRVRTFProgressStage Stage, uint8_t PercentDone)>;

  TRVRTFReader();
  ~TRVRTFReader();
  TRVRTFReader(const TRVRTFReader &) = delete;
  TRVRTFReader &operator=(const TRVRTFReader &) = delete;

  // ---- published settings ----
  uint32_t DefCodePage = 0; // 0: the system ANSI code page
  TRVRTFHighlightConvert ConvertHighlight = rtf_hl_FixedColors;
  bool ExtractMetafileBitmaps = true;
  int32_t PixelsPerInch = 0; // 0: replaced by the screen's resolution when a parse starts

  // ---- public settings ----
  // Directory that INCLUDEPICTURE and IMPORT file names are resolved against. Only regular
  // files inside it are read; when it is empty no file is read.
  std::string BasePath;
  // Each \tab is handed out as a run of its own.
  bool TabAsSeparateChar = false;
  // Largest picture file an INCLUDEPICTURE or IMPORT field may read.
  int64_t MaxPictureFileSize = int64_t(64) << 20;

  // ---- events ----
  TRVRTFNewTextEvent OnNewText;
  TRVRTFNewUnicodeTextEvent OnNewUnicodeText;
  TRVRTFNewPictureEvent OnNewPicture;
  TRVRTFNewObjectEvent OnNewObject;
  TNotifyEvent OnUpdateMarker;
  TRVRTFTableEvent OnTable;
  TNotifyEvent OnRequiredPageBreak;
  TRVRTFHeaderFooterEvent OnHeaderFooter;
  TRVRTFImportPictureEvent OnImportPicture;
  TRVRTFProgressEvent OnProgress;
  TNotifyEvent OnEndParsing;

  // Reads from the stream's position up to the size it had when the call began.
  TRVRTFErrorCode ParseStream(TStream &Stream);

  // ---- what handlers read ----
  const TRVRTFCharProperties &CharProps() const { return FState.CharProps; }
  const TRVRTFParaProperties &ParaProps() const { return FState.ParaProps; }
  const TRVRTFSectionProperties &SectProps() const { return FState.SectProps; }
  const TRVRTFDocProperties &DocProps() const { return FState.DocProps; }
  const TRVRTFRowProperties *RowProps() const { return FState.RowProps.get(); }
  const TRVRTFReaderState &State() const { return FState; }
  const TRVRTFFontList &FontTable() const { return FFontTable; }
  const TRVRTFColorList &ColorTable() const { return FColorTable; }
  const TRVRTFStyleSheet &StyleSheet() const { return FStyleSheet; }
  // Entries looked at to resolve \sbasedon and \snext so far (grows with the style sheet's
  // size, not with its square).
  uint64_t StyleSheetLookupSteps() const { return FStyleSheetSteps; }
  const TRVRTFListTable97 &ListTable() const { return FListTable; }
  const TRVRTFListOverrideTable97 &ListOverrideTable() const { return FListOverrideTable; }
  // The code page 8-bit text is in now (\ansicpg, else DefCodePage; 0 the system page).
  int CodePage() const { return FCodePage; }
  // The instruction of the field being read.
  const std::string &FieldCode() const { return FFieldCode; }
  // Row alignment from \trql/\trqr/\trqc since the last table start; -1 when none.
  int RowAlignment() const { return FRowAlignGiven ? FRowAlign : -1; }
  int TableLevel() const { return FTableLevel; }
  int32_t EffectivePixelsPerInch() const { return FPixelsPerInch; }
  // The position in the font table of font number Number, falling back to the default
  // font, then to 0.
  int32_t FontIndexOf(int32_t Number);

  // First argument of a field instruction (switches are passed over; quotes removed);
  // AfterPos receives the index just after it. Empty when there is none.
  static std::string GetFieldCommandValue(std::string_view Instruction, std::size_t *AfterPos = nullptr);

private:
  struct EStop {
    TRVRTFErrorCode Code;
  };
  [[noreturn]] static void Stop(TRVRTFErrorCode Code) { throw EStop{Code}; }
  void Warn(TRVRTFErrorCode Code) {
    if (FWarning == rtf_ec_OK) FWarning = Code;
  }

  void Reset();
  TRVRTFErrorCode Parse();
  int GetC();
  void UngetC(int C) {
    FPushedBack = true;
    FPushedChar = C;
  }
  bool Refill();
  void ParseKeyword();
  void Dispatch(const TRVRTFsymbol *Sym, bool HasParam, int32_t Param);
  void PushGroup();
  void PopGroup();
  void EndDestination(TRVRTFDestination Dest);

  void ProcessChar(uint8_t C);
  void ProcessNormalChar(uint8_t C);
  void ProcessDataChar(uint8_t C, TMemoryStream *Data);
  void ProcessUnicode(char16_t C);
  void AddAnsi(char C);
  void AddUnicode(char16_t C);
  void Flush(int BreakKind);
  void AdjustTableLevel(bool AllowClose);
  void UpdateMarker();
  void FireTable(TRVRTFTableEventKind Kind);
  void FireText(const std::string *Ansi, const std::u16string *Unicode, TRVRTFPosition Position);

  void ChangeDest(int32_t Action);
  void ApplyProperty(int32_t Action, int32_t Value);
  void ApplyPictureProperty(int32_t Action, int32_t Value);
  void ApplyObjectProperty(int32_t Action, int32_t Value);
  void ApplyNumberingProperty(int32_t Action, int32_t Value);
  void ApplyListLevelProperty(int32_t Action, int32_t Value);
  void ApplyGeneralProperty(int32_t Action, int32_t Value);
  TRVRTFRowProperties &Row(); // created with its spare cell on first use
  TRVRTFCellProperties *LastCell();
  TRVRTFParaBorder *BorderTarget();
  uint8_t BorderSideOfTarget();
  bool ColorAt(int32_t Index, TColor &Color) const;
  TRVRTFListLevel97 *LastListLevel();
  TRVRTFMarkerProperties *NumberingTarget();

  void EndFontTable();
  void EndPicture();
  void EndObjectData();
  void EndFieldInstruction();
  void EndField();
  void EndLevelText();
  void OfferHeldGraphic();
  std::unique_ptr<TGraphic> ImportPicture(const std::string &Location, bool &Invalid);
  std::unique_ptr<TGraphic> LoadPictureFile(const std::string &Location);
  void InsertFieldPicture(const std::string &Instruction);
  void InsertSymbol(const std::string &Instruction);

  // input
  TStream *FStream = nullptr;
  int64_t FStreamSize = 0;
  std::vector<uint8_t> FBuffer;
  std::size_t FBufPos = 0, FBufLen = 0;
  bool FPushedBack = false;
  int FPushedChar = 0;
  bool FProgress = false;
  // pending output
  std::string FPendingAnsi;
  std::u16string FPendingUnicode;
  TRVRTFPosition FPosition = rtf_ts_NewPara;
  bool FForceRun = false;
  int FTableLevel = 0;
  // tables
  TRVRTFFontList FFontTable;
  // Font number -> first position in the font table.
  std::map<int32_t, int32_t> FFontNumbers;
  TRVRTFColorList FColorTable;
  TRVRTFStyleSheet FStyleSheet;
  // Style number -> first position, for the entries before the one being read.
  std::map<int32_t, int32_t> FStyleNumbers;
  std::size_t FStyleNumbersDone = 0;
  uint64_t FStyleSheetSteps = 0;
  int32_t FindStyleEntry(int32_t Number);
  void ClearStyleSheet();
  TRVRTFListTable97 FListTable;
  TRVRTFListOverrideTable97 FListOverrideTable;
  // under construction
  std::unique_ptr<TRVRTFPicture> FPicture;
  int FPictureDepth = 0; // group depth at which the picture started
  std::unique_ptr<TRVRTFObject> FObject;
  std::unique_ptr<TRVRTFMarkerProperties> FMarkerProps;
  int32_t FPNSecLvl = 0;
  // text conversion
  int FCodePage = 0;
  int32_t FSkipCount = 0;
  // data reading
  int32_t FBinCount = 0;
  bool FSkipDestIfUnknown = false;
  uint8_t FHexValue = 0;
  bool FHexHalf = false; // a first digit is waiting for its second
  uint8_t FCharHex = 0;  // \'xx
  int FCharHexDigits = 0;
  // flags
  bool FShpPictInserted = false;
  bool FObjectInserted = false;
  bool FObjectDataInvalid = false;
  bool FFontNameDone = false;  // the last font's name has its ';'
  bool FStyleNameDone = false; // the last style entry's name has its ';'
  int FRowAlign = 0;
  bool FRowAlignGiven = false;
  int32_t FPixelsPerInch = 96;
  // kept outside the saved group states
  std::string FFieldCode;
  bool FFieldPictureIncluded = false;
  std::unique_ptr<TGraphic> FFieldGraphic;
  int32_t FDefFontNumber = 0;
  int32_t FDefFontIndex = -1;
  // groups
  TRVRTFReaderState FState;
  std::vector<TRVRTFReaderState> FStack;
  int FDepth = 0;
  TRVRTFErrorCode FWarning = rtf_ec_OK;
};
