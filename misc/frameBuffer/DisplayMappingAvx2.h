#pragma once

#include "misc/frameBuffer/ColorMapping.h"
#include "structs/colors/Rgb.h"

/// The display mapping of a frame-buffer column eight pixels at a time with AVX2, the engine's
/// baseline instruction set: the colours are transposed into planes, mapped by mapToDisplay8 and
/// transposed back, so every value equals mapToDisplay's bit for bit.
namespace DisplayMappingAvx2 {

/// Writes the display values of the first count - count % 8 of `count` consecutive pixels of a
/// colour-mapped RGB channel at multiplier 1 (w map(v) / w, or map(v) where w <= 1e-6, the
/// fourth lane repeating blue) and returns how many it wrote.
int mapColumn(const ColorMapping& mapping, const Rgb* values, const float* weights, Rgb* out,
              int count);

}  // namespace DisplayMappingAvx2
