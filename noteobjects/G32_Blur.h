#pragma once
// Separable Gaussian blur over the four channels of a 32-bit ARGB bitmap (cell shadows).
#include <vector>

#include "platform/gfx/Bitmap32.h"

// One-sided kernel, index 0 the centre weight; the full filter has 2n - 1 taps summing to 1.
using TGaussianKernel = std::vector<long double>;

// Largest radius the blur accepts; larger radii (from publication data) are clamped to it.
inline constexpr float MaxBlurRadius = 100.0f;

// n = Ceil(Radius) weights e^(-2 (i / Radius)^2), normalised. Radius is clamped to
// MaxBlurRadius; a radius that is not above 0 (or not a number) gives an empty kernel.
void MakeGaussianKernel(TGaussianKernel &Kernel, float Radius);

// Blurs Src into Dst (which may be Src) horizontally, then vertically, repeating edge pixels.
// A radius not above 0 copies Src. Dst takes Src's size.
void GaussianBlur(const TBitmap32 &Src, TBitmap32 &Dst, float Radius);
