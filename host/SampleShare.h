#pragma once

#include <string>
#include <vector>

#include "structs/SampleSubset.h"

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

}  // namespace SampleShare
