// TRVRTFReader: the end of picture groups, and the fields the reader acts on itself
// (INCLUDEPICTURE, IMPORT, SYMBOL).
#include <filesystem>
#include <system_error>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/rtf/RVRTF.h"

namespace {

// Accepts both separators, so names written with either one are handled alike.
bool IsSlash(char C) { return C == '/' || C == '\\'; }

// Every doubled backslash made single.
std::string SingleBackslashes(std::string_view S) {
  // Collapses each doubled backslash, so `C:\\pics\\a.png` becomes `C:\pics\a.png`. A run of three
  // becomes two: the first pair collapses and the third is kept.
  std::string r;
  for (std::size_t i = 0; i < S.size(); ++i) {
    r.push_back(S[i]);
    if (S[i] == '\\' && i + 1 < S.size() && S[i + 1] == '\\') ++i;
  }
  return r;
}

} // namespace

// Flushes pending text first, so that text reaches its handler before the picture and keeps its
// place.
void TRVRTFReader::EndPicture() {
  Flush(0);
  // Taking FPicture here frees the picture on every return path, including the early ones.
  std::unique_ptr<TRVRTFPicture> picture = std::move(FPicture);
  if (FFieldPictureIncluded) return; // the field's own picture stands for its result
  if (!picture) {
    if (OnNewPicture) Warn(rtf_ec_InvalidPicture);
    return;
  }
  std::unique_ptr<TGraphic> graphic;
  // Invalid is read again after the decode call, so a picture marked invalid by then is still
  // handed to OnNewPicture, with a null graphic, and a warning is recorded.
  if (!picture->Invalid) graphic = RVRTFDecodePicture(*picture, FPixelsPerInch, ExtractMetafileBitmaps);
  if (picture->Invalid) Warn(rtf_ec_InvalidPicture); // handed out without a graphic
  bool inserted = false;
  if (OnNewPicture) {
    FState.ParaProps.Finalize();
    // Rewinds the raw picture bytes so the handler can read them from the start.
    picture->Data.Seek(0, soBeginning);
    try {
      OnNewPicture(*this, picture.get(), graphic, FPosition, std::string(), inserted);
    } catch (...) {
      // Any exception from the handler becomes rtf_ec_Aborted and ends the parse through EStop.
      Stop(rtf_ec_Aborted);
    }
    if (picture->ShpPict) FShpPictInserted = inserted;
    if (inserted) FPosition = rtf_ts_ContinuePara;
  }
  // A graphic held back from an INCLUDEPICTURE or IMPORT field is offered only when the field
  // result's own picture was not inserted. It is dropped in every case after that.
  if (!inserted && FFieldGraphic && OnNewPicture) OfferHeldGraphic();
  FFieldGraphic.reset();
}

// Callers check OnNewPicture before calling. The handler gets no RTF picture and an empty file
// name, and may move the graphic out of FFieldGraphic.
void TRVRTFReader::OfferHeldGraphic() {
  FState.ParaProps.Finalize();
  bool inserted = false;
  try {
    OnNewPicture(*this, nullptr, FFieldGraphic, FPosition, std::string(), inserted);
  } catch (...) {
    Stop(rtf_ec_Aborted);
  }
  if (inserted) FPosition = rtf_ts_ContinuePara;
  FFieldGraphic.reset();
}

// A held field graphic that nothing took yet is offered once the field closes. The field state
// lives outside the group stack, so it is cleared here by hand.
void TRVRTFReader::EndField() {
  if (FFieldGraphic && OnNewPicture) OfferHeldGraphic();
  FFieldCode.clear();
  FFieldPictureIncluded = false;
  FFieldGraphic.reset();
}

void TRVRTFReader::EndFieldInstruction() {
  // One leading backslash is removed for the INCLUDEPICTURE and IMPORT test, but SYMBOL is tested
  // on the trimmed text as it stands. InsertSymbol relies on that text starting with "SYMBOL ".
  const std::string trimmed = plat::Trim(FFieldCode);
  std::string instr = trimmed;
  if (!instr.empty() && instr[0] == '\\') instr.erase(0, 1);
  const std::string head = plat::AsciiUpper(std::string_view(instr).substr(0, 14));
  // The picture fields are acted on only when OnNewPicture is set. IMPORT is matched on its first
  // 6 letters, INCLUDEPICTURE on 14.
  if (OnNewPicture && (head == "INCLUDEPICTURE" || head.substr(0, 6) == "IMPORT")) InsertFieldPicture(instr);
  else if (plat::AsciiUpper(std::string_view(trimmed).substr(0, 6)) == "SYMBOL") InsertSymbol(trimmed);
}

void TRVRTFReader::InsertFieldPicture(const std::string &Instruction) {
  try {
    std::string name = SingleBackslashes(GetFieldCommandValue(Instruction));
    // Drops the name's leading slash when BasePath already ends in one, so the two are not doubled
    // when joined.
    if (!BasePath.empty() && IsSlash(BasePath.back()) && !name.empty() && IsSlash(name[0])) name.erase(0, 1);
    // A name with a colon, such as a drive letter or a scheme, is used as is. Otherwise, with
    // BasePath "/docs", the name "img/a.png" becomes "/docs/img/a.png". With an empty BasePath the
    // name stays unchanged.
    if (name.find(':') == std::string::npos) {
      std::string base = BasePath;
      if (!base.empty() && !IsSlash(base.back())) base.push_back('/');
      name = base + name;
    }
    bool invalid = false;
    std::unique_ptr<TGraphic> graphic = ImportPicture(name, invalid);
    // Retries with percent escapes decoded, so "my%20pic.png" is also tried as "my pic.png". The
    // decoded name is kept only if that second attempt yields a graphic.
    if (!graphic || invalid) {
      const std::string decoded = DecodePercentEscapes(name);
      if (decoded != name) {
        bool invalid2 = false;
        if (std::unique_ptr<TGraphic> g2 = ImportPicture(decoded, invalid2)) {
          graphic = std::move(g2);
          invalid = invalid2;
          name = decoded;
        }
      }
    }
    if (!graphic) return;
    // A graphic marked invalid is not inserted here. It waits in FFieldGraphic for EndPicture or
    // EndField to offer it.
    if (invalid) {
      FFieldGraphic = std::move(graphic);
      return;
    }
    FState.ParaProps.Finalize();
    bool inserted = false;
    // The handler's Inserted answer is not read. The flag set next makes EndPicture drop the field
    // result's own picture.
    OnNewPicture(*this, nullptr, graphic, FPosition, name, inserted);
    FPosition = rtf_ts_ContinuePara;
    FFieldPictureIncluded = true;
  } catch (...) {
    // A picture named by a field that cannot be had is left out.
  }
}

// OnImportPicture gets the first try. When it supplies no graphic, the file is loaded, and an
// Invalid set by the handler is still returned with that file's graphic.
std::unique_ptr<TGraphic> TRVRTFReader::ImportPicture(const std::string &Location, bool &Invalid) {
  std::unique_ptr<TGraphic> graphic;
  Invalid = false;
  if (OnImportPicture) OnImportPicture(*this, Location, graphic, Invalid);
  if (!graphic) graphic = LoadPictureFile(Location);
  return graphic;
}

std::unique_ptr<TGraphic> TRVRTFReader::LoadPictureFile(const std::string &Location) {
  namespace fs = std::filesystem;
  // Only regular files inside the base directory; never a URL.
  if (BasePath.empty() || Location.find("://") != std::string::npos) return nullptr;
  // Turns backslashes into forward slashes so the paths parse the same on every platform.
  auto unslash = [](std::string s) {
    for (char &c : s)
      if (c == '\\') c = '/';
    return s;
  };
  std::error_code ec;
  // canonical fails for a path that does not exist and resolves links and ".." parts, so the
  // containment check compares real locations.
  const fs::path base = fs::canonical(unslash(BasePath), ec);
  if (ec || !fs::is_directory(base, ec)) return nullptr;
  const fs::path target = fs::canonical(unslash(Location), ec);
  if (ec) return nullptr;
  const fs::path rel = target.lexically_relative(base);
  // With base /docs, a target of /docs/img/a.png gives "img/a.png" and is read. A target of /etc/x
  // gives "../etc/x" and is refused. The base itself gives ".", and a target on another root gives
  // an empty path; both are refused.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return nullptr;
  if (!fs::is_regular_file(target, ec) || ec) return nullptr;
  const auto size = fs::file_size(target, ec);
  if (ec || size == 0 || size > static_cast<std::uintmax_t>(MaxPictureFileSize)) return nullptr;
  try {
    TFileStream file(target.string(), fmOpenRead | fmShareDenyNone);
    // The size is checked again on the opened file, since the file can change after file_size was
    // read.
    if (file.Size() > MaxPictureFileSize) return nullptr;
    TMemoryStream bytes;
    bytes.CopyFrom(file, file.Size());
    bytes.Seek(0, soBeginning);
    TPicture picture;
    picture.LoadFromStream(bytes);
    if (!picture.Graphic()) return nullptr;
    // Creates a new graphic of the loaded class and copies into it, so the result outlives the
    // local TPicture that owns the decoded one.
    std::unique_ptr<TGraphic> g = RV_CreateGraphics(picture.Graphic()->ClassName());
    if (!g) return nullptr;
    g->Assign(*picture.Graphic());
    return g;
  } catch (...) {
    return nullptr;
  }
}

void TRVRTFReader::InsertSymbol(const std::string &Instruction) {
  // Needs at least "SYMBOL " plus one character. For `SYMBOL 183 \f "Symbol" \s 10`, s is `183 \f
  // "Symbol" \s 10`.
  if (Instruction.size() < 8) return;
  const std::string_view s = std::string_view(Instruction).substr(7);
  int code = 0;
  if (!plat::TryStrToInt(s.substr(0, s.find(' ')), code)) {
    // Only a non-numeric code is reported. A missing font, quote, size or a bad size returns
    // without a warning.
    Warn(rtf_ec_Exception); // not a character code
    return;
  }
  const std::size_t f = s.find("\\f ");
  if (f == std::string_view::npos) return;
  const std::size_t q1 = s.find('"', f + 3);
  if (q1 == std::string_view::npos) return;
  const std::size_t q2 = s.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return;
  const std::string fontName(s.substr(q1 + 1, q2 - q1 - 1));
  // "\s " is searched from the start of s, not from after the font name.
  const std::size_t z = s.find("\\s ");
  if (z == std::string_view::npos) return;
  const std::string_view rest = s.substr(z + 3);
  int size = 0;
  if (!plat::TryStrToInt(rest.substr(0, rest.find(' ')), size)) return;
  TRVRTFCharProperties &cp = FState.CharProps;
  const int32_t savedSize = cp.Size;
  // The pending text goes out in the old font first, then the symbol goes out as a run of its own.
  // Size is restored afterwards, but FontName is cleared rather than restored.
  Flush(0);
  cp.FontName = fontName;
  cp.Size = size;
  // Only the low byte of the code is kept: 61623 (0xF0B7) becomes 0xB7, which is 183.
  AddAnsi(static_cast<char>(static_cast<uint8_t>(code & 0xFF)));
  Flush(0);
  cp.Size = savedSize;
  cp.FontName.clear();
}

std::string TRVRTFReader::GetFieldCommandValue(std::string_view S, std::size_t *AfterPos) {
  // Set first, so every empty result reports the end of the instruction.
  if (AfterPos) *AfterPos = S.size();
  if (S.size() < 2) return {};
  std::size_t start = std::string_view::npos;
  // The search starts at index 1, so the command word itself is never taken. A switch such as \d
  // is passed over because its letter follows a backslash, not a space.
  for (std::size_t i = 1; i < S.size(); ++i)
    if (S[i - 1] == ' ' && S[i] != ' ' && S[i] != '\\') {
      start = i;
      break;
    }
  if (start == std::string_view::npos) return {};
  std::size_t end;
  // For a quoted argument the end is the first space after the closing quote, so spaces inside the
  // quotes stay in the name. Without a closing quote the argument runs to the end of the
  // instruction.
  if (S[start] == '"') {
    const std::size_t q = S.find('"', start + 1);
    end = q == std::string_view::npos ? S.size() : S.find(' ', q + 1);
  } else {
    end = S.find(' ', start);
  }
  if (end == std::string_view::npos) end = S.size();
  std::string arg(S.substr(start, end - start));
  // A quoted argument loses its first and last character, so `"a b.png"` yields `a b.png`.
  if (arg.size() > 1 && arg[0] == '"') arg = arg.substr(1, arg.size() - 2);
  if (AfterPos) *AfterPos = end;
  return arg;
}
