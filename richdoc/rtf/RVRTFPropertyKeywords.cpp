// TRVRTFReader: what each property keyword does, by destination.
#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "richdoc/rtf/RVRTF.h"

namespace {

// Maps a highlight index 1..16 to a fixed palette entry; 0 and anything out of range give clNone,
// meaning no highlight. For example, index 6 gives Palette[5], which is pure red.
TColor HighlightColor(int32_t Index) {
  static constexpr TColor Palette[16] = {RGB(0, 0, 0),     RGB(0, 0, 255),   RGB(0, 255, 255),   RGB(0, 255, 0),
                                         RGB(255, 0, 255), RGB(255, 0, 0),   RGB(255, 255, 0),   RGB(255, 255, 255),
                                         RGB(0, 0, 128),   RGB(0, 128, 128), RGB(0, 128, 0),     RGB(128, 0, 128),
                                         RGB(128, 0, 0),   RGB(128, 128, 0), RGB(128, 128, 128), RGB(192, 192, 192)};
  return Index >= 1 && Index <= 16 ? Palette[Index - 1] : clNone;
}

// Sets or clears only Bit in Set and leaves the other bits as they were.
void SetBit(uint8_t &Set, uint8_t Bit, bool On) { Set = static_cast<uint8_t>(On ? (Set | Bit) : (Set & ~Bit)); }

// An auto colour is no background.
TColor AsBackground(TColor C) { return C == clWindowText ? clNone : C; }

// Relies on the numbering actions being contiguous in TRVRTFPropAction.
constexpr bool IsNumberingAction(int32_t A) { return A >= ipropPNLevel && A <= ipropPNAlign; }

} // namespace

// The current row's last cell, with a warning when the row has no cells; every caller must handle
// a null result.
TRVRTFCellProperties *TRVRTFReader::LastCell() {
  TRVRTFCellProperties *c = Row().LastCell();
  if (!c) Warn(rtf_ec_Exception); // no cell to change
  return c;
}

// Picks the border that the border type, width and colour keywords change, from
// FState.BorderTarget: 1 is the row, 2 the last cell, and anything else the paragraph. It is null
// only for the cell target when the row has no cell.
TRVRTFParaBorder *TRVRTFReader::BorderTarget() {
  switch (FState.BorderTarget) {
  case 1: return &Row().Border;
  case 2: {
    TRVRTFCellProperties *c = LastCell();
    return c ? &c->Border : nullptr;
  }
  default: return &FState.ParaProps.Border.Mut();
  }
}

// Calls Row().LastCell() directly rather than LastCell(), so no warning is raised here. The
// BorderTarget() call that follows reports the missing cell once, and side 0 is never used in that
// case.
uint8_t TRVRTFReader::BorderSideOfTarget() {
  switch (FState.BorderTarget) {
  case 1: return Row().CurBorderSide;
  case 2: {
    TRVRTFCellProperties *c = Row().LastCell();
    return c ? c->CurBorderSide : 0;
  }
  default: return FState.ParaProps.CurBorderSide;
  }
}

// Inside a \pn group the marker properties being built are changed. Otherwise the section default
// for level FPNSecLvl is changed; levels 1..11 map to indices 0..10, so level 3 gives index 2.
TRVRTFMarkerProperties *TRVRTFReader::NumberingTarget() {
  if (FState.Dest == rdsPN) return FMarkerProps.get();
  if (FPNSecLvl >= 1 && FPNSecLvl <= 11 && FState.SectProps.DefMarkerPropsList)
    return &FState.SectProps.DefMarkerPropsList.Mut()[static_cast<std::size_t>(FPNSecLvl - 1)];
  Warn(rtf_ec_Exception); // numbering level outside 1..11
  return nullptr;
}

// The first entry with style number Number, -1 when there is none. The entries before the
// last one are complete: they are indexed once; the last one may still change its number.
int32_t TRVRTFReader::FindStyleEntry(int32_t Number) {
  // An empty sheet returns -1 before the index of the last entry is computed, which would
  // otherwise wrap around.
  if (FStyleSheet.empty()) return -1;
  const std::size_t last = FStyleSheet.size() - 1;
  // Lazily indexes every entry before the last one, resuming at FStyleNumbersDone. For example,
  // with four entries the first call indexes 0..2 and leaves FStyleNumbersDone at 3.
  // FStyleSheetSteps counts each indexing step plus one per lookup.
  for (; FStyleNumbersDone < last; ++FStyleNumbersDone, ++FStyleSheetSteps)
    FStyleNumbers.emplace(FStyleSheet[FStyleNumbersDone].Number, static_cast<int32_t>(FStyleNumbersDone));
  ++FStyleSheetSteps;
  if (const auto it = FStyleNumbers.find(Number); it != FStyleNumbers.end()) return it->second;
  // The last entry is compared directly because its number can still change while it is being
  // read.
  return FStyleSheet[last].Number == Number ? static_cast<int32_t>(last) : -1;
}

// The index and its resume point are reset together with the table, so that stale positions are
// never looked up in a new sheet.
void TRVRTFReader::ClearStyleSheet() {
  FStyleSheet.clear();
  FStyleNumbers.clear();
  FStyleNumbersDone = 0;
}

// Routes a property keyword by the current destination. In rdsSkip every property is dropped, and
// destinations without a case fall through to ApplyGeneralProperty.
void TRVRTFReader::ApplyProperty(int32_t Action, int32_t Value) {
  switch (FState.Dest) {
  case rdsSkip: return;
  case rdsColorTable:
    // Only the colour components count, and they change the last colour entry.
    if ((Action == ipropRed || Action == ipropGreen || Action == ipropBlue) && !FColorTable.empty()) {
      TColor &c = FColorTable.back();
      // An entry that is still the auto colour first becomes black, so that the components can be
      // ORed into zero bits.
      if (c == clWindowText) c = clBlack;
      const int shift = Action == ipropRed ? 0 : Action == ipropGreen ? 8 : 16;
      // Only the low byte of Value is used: red goes to bits 0..7, green to 8..15 and blue to
      // 16..23. For example, \red255\green128 gives 0x0080FF, and a value of 256 adds nothing.
      c |= static_cast<TColor>((static_cast<uint32_t>(Value) & 0xFF) << shift);
    }
    return;
  case rdsStyleSheetEntry: {
    // Properties apply only to the style entry currently being read.
    if (FStyleSheet.empty()) return;
    TRVRTFStyleSheetEntry &e = FStyleSheet.back();
    // BasedOn and Next store positions in FStyleSheet, not style numbers. A style that has not
    // been read yet is not found and gives -1.
    auto find = [this](int32_t Number) { return FindStyleEntry(Number); };
    switch (Action) {
    case ipropStyleNo:
      e.Number = Value;
      e.StyleType = 1;
      break;
    case ipropCharStyleNo:
      e.Number = Value;
      e.StyleType = 0;
      break;
    case ipropSectStyleNo:
      e.Number = Value;
      e.StyleType = 2;
      break;
    case ipropStyleBasedOn: e.BasedOn = find(Value); break;
    case ipropStyleNext: e.Next = find(Value); break;
    case ipropAdditive: e.Additive = true; break;
    case ipropStyleHidden: e.Hidden = true; break;
    default: break;
    }
    return;
  }
  case rdsPict: ApplyPictureProperty(Action, Value); return;
  case rdsObject: ApplyObjectProperty(Action, Value); return;
  case rdsPN:
  case rdsPNSecLvl:
    // Only the \pn properties are taken here; any other keyword in these groups is ignored.
    if (IsNumberingAction(Action)) ApplyNumberingProperty(Action, Value);
    return;
  case rdsList:
    if (!FListTable.empty()) {
      if (Action == ipropListID) FListTable.back().ListID = Value;
      else if (Action == ipropListSimple) FListTable.back().Simple = Value != 0;
    }
    return;
  case rdsListLevel: ApplyListLevelProperty(Action, Value); return;
  case rdsLO:
    if (!FListOverrideTable.empty()) {
      TRVRTFListOverride97 &o = FListOverrideTable.back();
      // Stores the position of the first list with that ID, or -1, so the list table has to be
      // read before the override table.
      if (Action == ipropListID) {
        o.ListIndex = -1;
        for (std::size_t i = 0; i < FListTable.size(); ++i)
          if (FListTable[i].ListID == Value) {
            o.ListIndex = static_cast<int32_t>(i);
            break;
          }
      } else if (Action == ipropLOCount) {
        o.OverrideCount = Value;
      } else if (Action == ipropLS) {
        o.Number = Value;
      }
    }
    return;
  case rdsLOLevel:
    // Level properties go to the last level of the last override, and are ignored when either is
    // missing.
    if (!FListOverrideTable.empty() && !FListOverrideTable.back().Levels.empty()) {
      TRVRTFListOverrideLevel97 &l = FListOverrideTable.back().Levels.back();
      if (Action == ipropLevelStartAt) l.StartAt = Value;
      else if (Action == ipropLOStart) l.UseStart = Value != 0;
    }
    return;
  default: ApplyGeneralProperty(Action, Value);
  }
}

// Ignored when no picture is being read.
void TRVRTFReader::ApplyPictureProperty(int32_t Action, int32_t Value) {
  if (!FPicture) return;
  TRVRTFPicture &p = *FPicture;
  switch (Action) {
  case ipropPicW: p.PicW = Value; break;
  case ipropPicH: p.PicH = Value; break;
  case ipropPicWGoal: p.PicWGoal = Value; break;
  case ipropPicHGoal: p.PicHGoal = Value; break;
  case ipropPicScaleX: p.PicScaleX = Value; break;
  case ipropPicScaleY: p.PicScaleY = Value; break;
  case ipropPicWidthBytes: p.WBMWidthBytes = Value; break;
  case ipropPicBitsPixel: p.WBMBitsPixel = Value; break;
  case ipropPicPlanes: p.WBMPlanes = Value; break;
  case ipropPicType:
    p.PicType = static_cast<TRVRTFPictureKind>(Value);
    // DIB data is decoded from offset 14 onwards. Seeking there makes the hex data that follows
    // land after the reserved bytes.
    if (Value == rtf_pk_DIB) {
      // Room for the bitmap file header written when decoding.
      if (p.Data.Size() < 14) p.Data.SetSize(14);
      p.Data.Seek(14, soBeginning);
    }
    break;
  case ipropPicWMF:
    p.PicType = rtf_pk_WMF;
    // Mapping modes 2..8 are kept and anything else becomes 1. The decoder derives a display size
    // only for modes 7 and 8.
    p.WMFMapMode = Value >= 2 && Value <= 8 ? Value : 1;
    break;
  case ipropPicBmp: p.MetafileWithBitmap = Value != 0; break;
  default: break;
  }
}

void TRVRTFReader::ApplyObjectProperty(int32_t Action, int32_t Value) {
  if (!FObject) return;
  switch (Action) {
  case ipropObjType: FObject->ObjType = static_cast<TRVRTFObjectKind>(Value); break;
  case ipropObjWidth: FObject->Width = Value; break;
  case ipropObjHeight: FObject->Height = Value; break;
  default: break;
  }
}

// Does nothing when NumberingTarget finds no target; it has already warned in that case.
void TRVRTFReader::ApplyNumberingProperty(int32_t Action, int32_t Value) {
  TRVRTFMarkerProperties *m = NumberingTarget();
  if (!m) return;
  switch (Action) {
  case ipropPNLevel:
    // Inside \pn, a level keyword first copies the section default for that level. Colour, font
    // and size are copied only when the default does not flag them in FixedProperties, which
    // itself is copied whole.
    if (FState.Dest == rdsPN && FState.SectProps.DefMarkerPropsList) {
      if (Value >= 1 && Value <= 11) {
        const TRVRTFMarkerProperties &d = (*FState.SectProps.DefMarkerPropsList)[static_cast<std::size_t>(Value - 1)];
        m->ListType = d.ListType;
        m->Alignment = d.Alignment;
        m->Indent = d.Indent;
        m->Space = d.Space;
        m->Start = d.Start;
        m->FixedProperties = d.FixedProperties;
        m->FontStyle = d.FontStyle;
        if (!(d.FixedProperties & rtf_fp_Color)) m->Color = d.Color;
        if (!(d.FixedProperties & rtf_fp_Font)) m->FontIndex = d.FontIndex;
        if (!(d.FixedProperties & rtf_fp_Size)) m->Size = d.Size;
      } else {
        Warn(rtf_ec_Exception); // no section default for this level
      }
    }
    // The level is stored even when it is outside 1..11.
    m->Level = Value;
    break;
  case ipropPNHanging: m->Hanging = Value != 0; break;
  case ipropPNStart: m->Start = Value; break;
  case ipropPNIndent: m->Indent = Value; break;
  case ipropPNSp: m->Space = Value; break;
  case ipropPNType: m->ListType = static_cast<uint8_t>(Value); break;
  case ipropPNBold: SetBit(m->FontStyle, rtf_fs_Bold, Value != 0); break;
  case ipropPNItalic: SetBit(m->FontStyle, rtf_fs_Italic, Value != 0); break;
  case ipropPNStrike: SetBit(m->FontStyle, rtf_fs_StrikeOut, Value != 0); break;
  case ipropPNUnderline: SetBit(m->FontStyle, rtf_fs_Underline, Value != 0); break;
  case ipropPNColor:
    ColorAt(Value, m->Color);
    // The flag marks the colour as set explicitly for this marker.
    m->FixedProperties |= rtf_fp_Color;
    break;
  case ipropPNFont:
    m->FontIndex = FontIndexOf(Value);
    m->FixedProperties |= rtf_fp_Font;
    break;
  case ipropPNFontSize:
    // Sizes arrive in half-points and are stored in points, so 24 becomes 12.
    m->Size = RVRTFRoundDiv(Value, 2);
    m->FixedProperties |= rtf_fp_Size;
    break;
  case ipropPNAlign: m->Alignment = static_cast<uint8_t>(Value); break;
  default: break;
  }
}

void TRVRTFReader::ApplyListLevelProperty(int32_t Action, int32_t Value) {
  // Filters out the actions a list level does not take. They return without looking for a level,
  // so only relevant keywords can warn about a missing one.
  switch (Action) {
  case ipropBold:
  case ipropItalic:
  case ipropUnderline:
  case ipropStrike:
  case ipropFontSize:
  case ipropTextColor:
  case ipropLeftInd:
  case ipropFirstInd:
  case ipropFontNum:
  case ipropTX:
  case ipropLevelStartAt:
  case ipropLevelNFC:
  case ipropLevelJC:
  case ipropLevelOld:
  case ipropLevelIndent:
  case ipropLevelSpace:
  case ipropLevelFollow:
  case ipropLevelLegal:
  case ipropLevelNoRestart: break;
  default: return;
  }
  TRVRTFListLevel97 *l = LastListLevel();
  if (!l) {
    Warn(rtf_ec_Exception);
    return;
  }
  switch (Action) {
  case ipropBold: SetBit(l->FontStyle, rtf_fs_Bold, Value != 0); break;
  case ipropItalic: SetBit(l->FontStyle, rtf_fs_Italic, Value != 0); break;
  case ipropUnderline: SetBit(l->FontStyle, rtf_fs_Underline, Value != 0); break;
  case ipropStrike: SetBit(l->FontStyle, rtf_fs_StrikeOut, Value != 0); break;
  case ipropFontSize:
    l->Size = RVRTFRoundDiv(Value, 2);
    l->FontSizeDefined = true;
    break;
  case ipropTextColor: ColorAt(Value, l->Color); break;
  case ipropLeftInd: l->LeftIndent = Value; break;
  case ipropFirstInd: l->FirstIndent = Value; break;
  case ipropFontNum: l->FontIndex = FontIndexOf(Value); break;
  case ipropTX:
    l->TabPos = Value;
    l->TabPosDefined = true;
    break;
  case ipropLevelStartAt: l->Start = Value; break;
  case ipropLevelNFC:
    // The format codes 1..4 and 23 have their own types; every other code, 0 included, becomes
    // decimal.
    switch (Value) {
    case 1: l->ListType = rtf_pn_UpperRoman; break;
    case 2: l->ListType = rtf_pn_LowerRoman; break;
    case 3: l->ListType = rtf_pn_UpperLetter; break;
    case 4: l->ListType = rtf_pn_LowerLetter; break;
    case 23: l->ListType = rtf_pn_Bullet; break;
    default: l->ListType = rtf_pn_Decimal; break;
    }
    break;
  case ipropLevelJC:
    // Codes 1 and 2 swap places in the stored alignment. Any other code leaves the alignment
    // unchanged.
    if (Value == 0) l->Alignment = 0;
    else if (Value == 1) l->Alignment = 2;
    else if (Value == 2) l->Alignment = 1;
    break;
  case ipropLevelOld: l->Old = Value != 0; break;
  case ipropLevelIndent: l->Indent = Value; break;
  case ipropLevelSpace: l->Space = Value; break;
  // Values outside 0..2 fall back to 0.
  case ipropLevelFollow: l->FollowChar = static_cast<uint8_t>(Value >= 0 && Value <= 2 ? Value : 0); break;
  case ipropLevelLegal: l->Legal = Value != 0; break;
  case ipropLevelNoRestart: l->NoRestart = Value != 0; break;
  default: break;
  }
}

// Handles character, paragraph, section, document and table keywords against the current group
// state FState.
void TRVRTFReader::ApplyGeneralProperty(int32_t Action, int32_t Value) {
  TRVRTFCharProperties &cp = FState.CharProps;
  TRVRTFParaProperties &pp = FState.ParaProps;
  TColor color;
  switch (Action) {
  // character formatting
  case ipropBold: SetBit(cp.Style, rtf_fs_Bold, Value != 0); break;
  case ipropItalic: SetBit(cp.Style, rtf_fs_Italic, Value != 0); break;
  case ipropStrike: SetBit(cp.Style, rtf_fs_StrikeOut, Value != 0); break;
  case ipropUnderline: SetBit(cp.Style, rtf_fs_Underline, Value != 0); break;
  case ipropCaps: SetBit(cp.StyleEx, rtf_fsx_AllCaps, Value != 0); break;
  case ipropHScale: cp.HScale = Value; break;
  case ipropCharSpacing: cp.CharSpacing = Value; break;
  case ipropVShift: cp.VShift = static_cast<uint8_t>(Value); break;
  case ipropFontSize: cp.Size = RVRTFRoundDiv(Value, 2); break;
  case ipropTextColor:
    if (ColorAt(Value, color)) cp.Color = color;
    break;
  case ipropTextBackColor:
    if (ColorAt(Value, color)) cp.BackColor = AsBackground(color);
    break;
  case ipropHighlight:
    // What a highlight becomes depends on ConvertHighlight. In any mode other than these two, the
    // background is left as it was.
    if (ConvertHighlight == rtf_hl_FixedColors) cp.BackColor = HighlightColor(Value);
    else if (ConvertHighlight == rtf_hl_ColorTable && ColorAt(Value, color)) cp.BackColor = AsBackground(color);
    break;
  case ipropLanguage: cp.Language = Value; break;
  case ipropPlain:
    // The default font's table index is resolved once and cached; a negative FDefFontIndex means
    // not yet resolved.
    if (FDefFontIndex < 0) FDefFontIndex = FontIndexOf(FDefFontNumber);
    cp.Reset(FDefFontIndex, FState.DefLanguage);
    break;
  case ipropFontNum:
    // In the font table a number starts a new font. FFontNumbers maps the number to its table
    // position, and FFontNameDone is cleared so that the text that follows names the new font.
    if (FState.Dest == rdsFontTable) {
      FFontNumbers.emplace(Value, static_cast<int32_t>(FFontTable.size()));
      FFontTable.push_back(TRVRTFFont{Value, {}, 0, 1});
      FFontNameDone = false;
    } else if (FState.Dest == rdsStyleSheet) {
      if (!FStyleSheet.empty()) FStyleSheet.back().CharProps.FontIndex = FontIndexOf(Value);
    } else {
      cp.FontIndex = FontIndexOf(Value);
    }
    break;
  case ipropHidden: {
    const bool hidden = Value != 0;
    // Only a change of hidden state flushes, so repeating the same state adds no run.
    if (hidden != cp.Hidden) {
      if (hidden && FPendingAnsi.empty() && FPendingUnicode.empty()) {
        // The pending paragraph break travels in an empty hidden run.
        cp.Hidden = true;
        FForceRun = true;
      }
      // Flushing before the new state is stored keeps the pending text in the state it was typed
      // in.
      Flush(0);
      cp.Hidden = hidden;
    }
    break;
  }
  case ipropCharset:
    if (FState.Dest == rdsFontTable) {
      if (FFontTable.empty()) Warn(rtf_ec_Exception);
      else FFontTable.back().Charset = Value < 256 ? Value : 77;
    }
    break;
  case ipropFontFamily:
    if (FState.Dest == rdsFontTable) {
      if (FFontTable.empty()) Warn(rtf_ec_Exception);
      else FFontTable.back().Family = static_cast<uint8_t>(Value);
    }
    break;
  case ipropFontPitch:
    if (FState.Dest == rdsFontTable && !FFontTable.empty() && Value >= 0 && Value <= 2)
      FFontTable.back().Pitch = static_cast<uint8_t>(Value);
    break;
  case ipropDefFont:
    // \deff counts only in the main body destination.
    if (FState.Dest == rdsNorm) FDefFontNumber = Value;
    break;
  case ipropDefLanguage: FState.DefLanguage = Value; break;
  case ipropAnsiCodePage:
    // 8-bit text is read in this page: a page of 16-bit units, or one not known here, cannot
    // hold it, so the value is dropped and the text reads in the page in force.
    if (plat::ResolveCodePage(Value) != plat::CP_UTF16LE && plat::IsCodePageSupported(Value)) FCodePage = Value;
    else Warn(rtf_ec_Exception);
    break;
  // paragraph formatting
  case ipropLeftInd: pp.LeftIndent = Value; break;
  case ipropRightInd: pp.RightIndent = Value; break;
  case ipropFirstInd: pp.FirstIndent = Value; break;
  case ipropSpaceBefore: pp.SpaceBefore = Value; break;
  case ipropSpaceAfter: pp.SpaceAfter = Value; break;
  case ipropJust: pp.Alignment = static_cast<uint8_t>(Value); break;
  case ipropLineSpacing: pp.LineSpacing = Value; break;
  case ipropLineSpacingMulti: pp.LineSpacingMulti = Value != 0; break;
  case ipropParD: pp.Reset(); break;
  case ipropKeep: pp.KeepLinesTogether = true; break;
  case ipropKeepN: pp.KeepWithNext = true; break;
  case ipropParBackColor:
    if (ColorAt(Value, color)) pp.Color = AsBackground(color);
    break;
  case ipropParPatColor:
    if (ColorAt(Value, color)) pp.ForeColor = color;
    break;
  case ipropParShading: pp.Shading = Value; break;
  case ipropBorderSide:
    // Each side keyword also selects the target, paragraph, row or cell, for the border keywords
    // that follow.
    FState.BorderTarget = 0;
    pp.CurBorderSide = static_cast<uint8_t>(Value);
    break;
  case ipropRowBorderSide:
    FState.BorderTarget = 1;
    Row().CurBorderSide = static_cast<uint8_t>(Value);
    break;
  case ipropCellBorderSide:
    FState.BorderTarget = 2;
    if (TRVRTFCellProperties *c = LastCell()) c->CurBorderSide = static_cast<uint8_t>(Value);
    break;
  case ipropBorderType:
  case ipropBorderWidth:
  case ipropBorderColor: {
    const uint8_t side = BorderSideOfTarget();
    TRVRTFParaBorder *b = BorderTarget();
    if (!b) break;
    TRVRTFBorderSide &s = b->Side(side);
    if (Action == ipropBorderType) {
      // The first border type given for a side wins, and later ones are ignored.
      if (s.Style == 0) s.Style = static_cast<uint8_t>(Value);
    } else if (Action == ipropBorderWidth) {
      s.Width = Value;
    } else if (ColorAt(Value, color)) {
      s.Color = color;
    }
    break;
  }
  // Spacing always goes to the paragraph border, whatever target is selected.
  case ipropBorderSpace: pp.Border.Mut().Side(pp.CurBorderSide).Spacing = Value; break;
  case ipropTX:
    // Stops at RVRTF_MaxTabs entries with a warning.
    if (pp.Tabs && pp.Tabs->size() >= RVRTF_MaxTabs) {
      Warn(rtf_ec_Exception);
      break;
    }
    // Alignment, leader and list-tab flags are collected on the pending tab before its \tx. \tx
    // then sets the position and appends a fresh empty entry for the next tab.
    pp.PendingTab().Position = Value;
    pp.Tabs.Mut().emplace_back();
    break;
  case ipropTabAlign: pp.PendingTab().Align = static_cast<uint8_t>(Value); break;
  case ipropTabLeader: pp.PendingTab().Leader = static_cast<uint8_t>(Value); break;
  case ipropListTab: pp.PendingTab().IsListTab = true; break;
  case ipropLS:
    // Stores the position of the first override with that number, or -1 when there is none.
    pp.ListOverrideIndex = -1;
    for (std::size_t i = 0; i < FListOverrideTable.size(); ++i)
      if (FListOverrideTable[i].Number == Value) {
        pp.ListOverrideIndex = static_cast<int32_t>(i);
        break;
      }
    break;
  case ipropILVL: pp.ListLevel = Value; break;
  case ipropNoTableEv: pp.NoTableEv = true; break;
  case ipropInTbl: pp.InTable = true; break;
  case ipropItap:
    if (Value > RVRTF_MaxTableNesting) Warn(rtf_ec_Exception);
    // Levels above RVRTF_MaxTableNesting are clamped after the warning, and any positive level
    // also marks the paragraph as in a table.
    pp.NestingLevel = std::min<int32_t>(Value, RVRTF_MaxTableNesting);
    if (Value > 0) pp.InTable = true;
    break;
  // section and document
  case ipropCols: FState.SectProps.ColumnCount = Value; break;
  case ipropPgnX: FState.SectProps.PageNumberX = Value; break;
  case ipropPgnY: FState.SectProps.PageNumberY = Value; break;
  case ipropHeaderY: FState.SectProps.HeaderY = Value; break;
  case ipropFooterY: FState.SectProps.FooterY = Value; break;
  case ipropSbk: FState.SectProps.SectionBreak = static_cast<uint8_t>(Value); break;
  case ipropPgnFormat: FState.SectProps.PageNumberFormat = static_cast<uint8_t>(Value); break;
  case ipropSectD: FState.SectProps.Reset(); break;
  case ipropPaperWidth: FState.DocProps.PaperWidth = Value; break;
  case ipropPaperHeight: FState.DocProps.PaperHeight = Value; break;
  case ipropLeftMargin: FState.DocProps.LeftMargin = Value; break;
  case ipropRightMargin: FState.DocProps.RightMargin = Value; break;
  case ipropTopMargin: FState.DocProps.TopMargin = Value; break;
  case ipropBottomMargin: FState.DocProps.BottomMargin = Value; break;
  case ipropPageNumStart: FState.DocProps.PageNumberStart = Value; break;
  case ipropFacingPages: FState.DocProps.FacingPages = true; break;
  case ipropLandscape: FState.DocProps.Landscape = true; break;
  // RTF writes characters above 32767 as negative numbers; masking to 16 bits restores them. For
  // example, -4064 becomes 0xF020.
  case ipropUnicode: ProcessUnicode(static_cast<char16_t>(static_cast<uint32_t>(Value) & 0xFFFF)); break;
  case ipropUnicodeSkipCount: FState.UCLength = Value; break;
  case ipropPage:
    // Without a handler the keyword is ignored. With one, pending text is flushed first so that it
    // comes before the break.
    if (OnRequiredPageBreak) {
      Flush(0);
      OnRequiredPageBreak(*this);
    }
    break;
  // tables
  case ipropRowD: {
    // Replaces the row properties with a freshly reset set.
    TRVRTFRowProperties r;
    r.Reset();
    FState.RowProps.Set(std::move(r));
    break;
  }
  case ipropRowAlign:
    FRowAlign = Value;
    FRowAlignGiven = true;
    break;
  case ipropTRGapH: Row().GapH = Value; break;
  case ipropTRLeft: Row().Left = Value; break;
  case ipropTRRowHeight: Row().Height = Value; break;
  case ipropTRHeader: Row().Heading = Value != 0; break;
  case ipropTRPaddL:
  case ipropTRPaddT:
  case ipropTRPaddR:
  case ipropTRPaddB: Row().Padding[static_cast<std::size_t>(Action - ipropTRPaddL)] = Value; break;
  case ipropTRSpdL:
  case ipropTRSpdT:
  case ipropTRSpdR:
  case ipropTRSpdB: Row().Spacing[static_cast<std::size_t>(Action - ipropTRSpdL)] = Value; break;
  case ipropTRPaddFL:
  case ipropTRPaddFT:
  case ipropTRPaddFR:
  // A padding or spacing value is used only when its unit keyword is 3.
  case ipropTRPaddFB: Row().UsePadding[static_cast<std::size_t>(Action - ipropTRPaddFL)] = Value == 3; break;
  case ipropTRSpdFL:
  case ipropTRSpdFT:
  case ipropTRSpdFR:
  case ipropTRSpdFB: Row().UseSpacing[static_cast<std::size_t>(Action - ipropTRSpdFL)] = Value == 3; break;
  case ipropTRwWidth: {
    TRVRTFRowProperties &r = Row();
    // A negative BestWidth means a percentage. Either keyword order gives the same result:
    // \trftsWidth2\trwWidth5000 and \trwWidth5000\trftsWidth2 both leave -5000.
    r.BestWidth = r.InPercents ? -Value : Value;
    break;
  }
  case ipropTRftsWidth: {
    TRVRTFRowProperties &r = Row();
    if (Value == 2) {
      r.InPercents = true;
      r.BestWidth = -r.BestWidth;
    } else if (Value != 3) {
      // Unit 3 keeps the width, and any other unit except 2 clears it.
      r.BestWidth = 0;
    }
    break;
  }
  case ipropCLHMerge:
    // Once a cell is marked with merge value 1, later merge keywords do not change it.
    if (TRVRTFCellProperties *c = LastCell(); c && c->HMerge != 1) c->HMerge = static_cast<uint8_t>(Value);
    break;
  case ipropCLVMerge:
    if (TRVRTFCellProperties *c = LastCell(); c && c->VMerge != 1) c->VMerge = static_cast<uint8_t>(Value);
    break;
  case ipropCLwWidth:
    if (TRVRTFCellProperties *c = LastCell()) c->BestWidth = c->BestWidthInPercent ? -Value : Value;
    break;
  case ipropCLftsWidth:
    if (TRVRTFCellProperties *c = LastCell()) {
      if (Value == 2) {
        c->BestWidthInPercent = true;
        c->BestWidth = -c->BestWidth;
      } else if (Value != 3) {
        c->BestWidth = 0;
      }
    }
    break;
  case ipropCLColor:
    if (TRVRTFCellProperties *c = LastCell(); c && ColorAt(Value, color)) c->Color = AsBackground(color);
    break;
  case ipropCLPatColor:
    if (TRVRTFCellProperties *c = LastCell(); c && ColorAt(Value, color)) c->ForeColor = color;
    break;
  case ipropCLShading:
    if (TRVRTFCellProperties *c = LastCell()) c->Shading = Value;
    break;
  case ipropCLVertAl:
    if (TRVRTFCellProperties *c = LastCell()) c->VAlign = static_cast<uint8_t>(Value);
    break;
  case ipropCLPadL:
  case ipropCLPadT:
  case ipropCLPadR:
  case ipropCLPadB:
    if (TRVRTFCellProperties *c = LastCell()) c->Padding[static_cast<std::size_t>(Action - ipropCLPadL)] = Value;
    break;
  case ipropCLPadFL:
  case ipropCLPadFT:
  case ipropCLPadFR:
  case ipropCLPadFB:
    if (TRVRTFCellProperties *c = LastCell())
      c->UsePadding[static_cast<std::size_t>(Action - ipropCLPadFL)] = Value == 3;
    break;
  case ipropCellX: {
    TRVRTFRowProperties &r = Row();
    // Adds no boundary once the row already holds more than RVRTF_MaxCellsPerRow cells.
    if (r.Cells.size() > static_cast<std::size_t>(RVRTF_MaxCellsPerRow)) {
      Warn(rtf_ec_Exception); // more cells than a row may have
      break;
    }
    // A boundary after the row's end, with no cell left, starts a new cell.
    if (r.Cells.empty()) r.Cells.emplace_back();
    // Cell keywords come before their \cellx, so they change the spare last cell. \cellx closes
    // that cell and appends the next spare. For example, \cellx1000\cellx2000 leaves three cells:
    // right edges 1000 and 2000, then an empty spare.
    r.Cells.back().Right = Value;
    r.Cells.emplace_back();
    r.SpareCell = true;
    break;
  }
  case ipropCellBestWidth:
    if (TRVRTFCellProperties *c = LastCell()) c->BestWidth = Value;
    Row().BestSizesGiven = true;
    break;
  case ipropCellBestHeight:
    if (TRVRTFCellProperties *c = LastCell()) c->BestHeight = Value;
    Row().BestSizesGiven = true;
    break;
  case ipropTableBestWidth:
    Row().BestWidth = Value;
    Row().BestSizesGiven = true;
    break;
  case ipropRow:
    // The cells are finalized before the table level is adjusted and the row-end event fires.
    Row().FinalizeCells();
    AdjustTableLevel(true);
    FireTable(rtf_te_RowEnd);
    break;
  case ipropCell:
    AdjustTableLevel(true);
    // The cell's text is flushed before the event, and the next text starts a new paragraph.
    Flush(0);
    FPosition = rtf_ts_NewPara;
    FireTable(rtf_te_CellEnd);
    break;
  // old-style numbering for a section level
  case ipropPNSecLvl:
    FPNSecLvl = Value;
    // The eleven section defaults are created on first use only. Switching the destination sends
    // the following numbering keywords to NumberingTarget.
    if (Value >= 1 && Value <= 11 && !FState.SectProps.DefMarkerPropsList)
      FState.SectProps.DefMarkerPropsList.Set(std::vector<TRVRTFMarkerProperties>(11));
    FState.Dest = rdsPNSecLvl;
    break;
  default: break;
  }
}

// Creates reset row properties on first use. The reference points into FState.RowProps, so a new
// \trowd replaces what it refers to.
TRVRTFRowProperties &TRVRTFReader::Row() {
  if (!FState.RowProps) {
    TRVRTFRowProperties r;
    r.Reset();
    FState.RowProps.Set(std::move(r));
  }
  return FState.RowProps.Mut();
}
