#pragma once

#include <string>
#include <vector>

#include "misc/frameBuffer/PartialImage.h"
#include "structs/SampleSubset.h"

class FrameBuffer;
class SettingsStore;

/// What the host adds to a frame rendered as a share of its samples (`--sample-subset`) and to
/// the join of the shares (`rarazo merge`).
namespace SampleShare {

/// "i/N" with 0 <= i < N <= 1000000 as a subset; Exception::IllegalSettings naming the option
/// otherwise.
SampleSubset parse(const std::string& text);

/// The settings that shape the image, one "key = value" line per property that differs from
/// its default, in registry order. What only changes how fast or how long a host renders
/// (threads, priority, pass and time limits) and the seed (kept apart) are left out: the shares of
/// one frame may differ in those.
std::string settingsText(const SettingsStore& settings);

/// Applies the lines of `settingsText` to `settings`; Exception::IllegalSettings naming `source`
/// and the line for one that is unknown or malformed.
void applySettingsText(const std::string& text, SettingsStore& settings, const std::string& source);

/// A digest of the bytes of `files`, in order (64-bit FNV-1a, as 16 hex digits): equal on every
/// machine that reads the same scene, whatever its paths. Exception::FileAccess naming a file
/// that cannot be read.
std::string digest(const std::vector<std::string>& files);

/// The header of share `subset` of the frame `settings` and `inputs` describe (no passes yet).
/// Exception::IllegalSettings when random.seed is 0 (taken from the clock): every share and
/// every continuation must draw from the same seed.
PartialImage::Header header(const SettingsStore& settings, const std::vector<std::string>& inputs,
                            const SampleSubset& subset);

/// Refuses (Exception::IllegalSettings naming `path`) a checkpoint that is not of the frame
/// `expected` describes: another scene, other settings, another seed or another share.
void checkContinues(const PartialImage& checkpoint, const PartialImage::Header& expected,
                    const std::string& path);

/// Writes the share `fb` holds, `passes` passes of it, to `path` (replaced whole once complete).
void writeCheckpoint(const std::string& path, const FrameBuffer& fb, PartialImage::Header header,
                     std::uint64_t passes);

}  // namespace SampleShare
