#include "RtfTestUtil.h"

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFTrace.h"

namespace rtftest {

std::string Run(std::string_view Rtf, bool Props, const std::function<void(TRVRTFReader &)> &Setup) {
  TRVRTFReader reader;
  reader.PixelsPerInch = 96;
  TRVRTFEventTrace trace(reader, Props);
  if (Setup) Setup(reader);
  TReadOnlyMemoryStream stream(Rtf);
  const int code = reader.ParseStream(stream);
  return trace.Text() + "result " + std::to_string(code) + "\n";
}

std::string Hex(std::string_view Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : Bytes) {
    s.push_back(Digits[c >> 4]);
    s.push_back(Digits[c & 15]);
  }
  return s;
}

std::string PngBytes(int W, int H) {
  TBitmap bmp(W, H);
  std::unique_ptr<TGraphic> png = plat::CreateGraphic("TPNGObject");
  png->Assign(bmp);
  TMemoryStream out;
  png->SaveToStream(out);
  return out.ToString();
}

std::string BmpBytes(int W, int H) {
  TBitmap bmp(W, H);
  TMemoryStream out;
  bmp.SaveToStream(out);
  return out.ToString();
}

std::string EmptyWmf() {
  // header: type 1, 9 words, version 0x300, 12 words in all, no objects, largest record 3
  // words, no parameters; then the end-of-file record
  return std::string("\x01\x00\x09\x00\x00\x03\x0c\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00"
                     "\x03\x00\x00\x00\x00\x00",
                     24);
}

} // namespace rtftest
