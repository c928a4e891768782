#pragma once
// The Flash movie holder. There is no player: the holder keeps the movie's bytes, writes them
// back unchanged in the binary property "FlashMovie", and draws a neutral placeholder box.
// No temporary file is written and nothing is started.
#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"

class TCanvas;

class TZerbFlashInner : public TControl {
public:
  explicit TZerbFlashInner(TPersistent *Owner = nullptr);
  ~TZerbFlashInner() override;
  FM_CLASS_META

  void DefineProperties(TFiler &Filer) override;
  // int32 N; N <= 0 leaves the movie as it is; otherwise the movie becomes the next N bytes
  // (fewer left raises EReadError).
  void ReadMovie(TStream &Stream);
  void WriteMovie(TStream &Stream);
  // Nothing to play without a player: answers false and writes nothing.
  bool PlayFromTempFile();
  void UnloadMovie();

  TMemoryStream MovieStream;
  // Always empty: no temporary file is ever made.
  std::string TempFileName;

  // "Flash movie (N KB) - cannot be played", N the movie size in KB rounded up.
  std::u16string PlaceholderText() const;
  // A framed box in the button face colour with the placeholder text centred.
  void Paint(TCanvas &Canvas);
  // Prints as the placeholder box.
  // The control's look for printing (null when it has no size).
  std::unique_ptr<TBitmap> Capture() override;
};
