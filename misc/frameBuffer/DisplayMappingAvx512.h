#pragma once

#include "core/Export.h"
#include "misc/frameBuffer/ColorMapping.h"
#include "structs/colors/Rgb.h"

/// The display mapping of a frame-buffer column sixteen pixels at a time, with AVX-512 where the
/// processor has it (the engine is built for AVX2, so this one function is compiled for AVX-512
/// and chosen at run time). Every lane runs the operations of mapToDisplay8 in the same order, so
/// the values are the same bit for bit.
namespace DisplayMappingAvx512 {

/// Whether this processor (and its operating system) runs mapColumn.
bool available();

/// Writes the display values of the first count - count % 16 of `count` consecutive pixels of a
/// colour-mapped RGB channel at multiplier 1 (w map(v) / w, or map(v) where w <= 1e-6, the
/// fourth lane repeating blue) and returns how many it wrote; 0 when not `available()`.
int mapColumn(const ColorMapping& mapping, const Rgb* values, const float* weights,
                         Rgb* out, int count);

}  // namespace DisplayMappingAvx512
