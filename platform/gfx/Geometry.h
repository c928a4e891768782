#pragma once
// Integer points, sizes and rectangles in device pixels. A rectangle's right and bottom
// edges lie outside it: TRect{0, 0, 10, 10} covers the pixels 0..9 in both directions.
#include <algorithm>
#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint &, const TPoint &) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const TSize &, const TSize &) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int32_t X, int32_t Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
  void Offset(int32_t DX, int32_t DY) {
    Left += DX;
    Right += DX;
    Top += DY;
    Bottom += DY;
  }
  void Inflate(int32_t DX, int32_t DY) {
    Left -= DX;
    Right += DX;
    Top -= DY;
    Bottom += DY;
  }
  friend bool operator==(const TRect &, const TRect &) = default;
};

inline TPoint Point(int32_t X, int32_t Y) { return {X, Y}; }
inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }
inline TRect Bounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return {Left, Top, Left + Width, Top + Height};
}

// The common part of two rectangles; an empty TRect{} when they do not overlap.
inline TRect IntersectRect(const TRect &A, const TRect &B) {
  TRect R{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  return R.IsEmpty() ? TRect{} : R;
}
