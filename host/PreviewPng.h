#pragma once

#include <string>

class FrameBuffer;
class ReplacingFile;

/// Writes the display picture of the beauty (colour-mapped, render stamp composited) as an 8-bit
/// RGB PNG, atomically: beside `path` under a temporary name, renamed into place once complete.
/// Throws Exception::FileAccess naming the file when it cannot be written.
void writePreviewPng(const FrameBuffer& frameBuffer, const std::string& path);

/// The same picture written completely to `out` (opened by the caller) and finished, not
/// committed: the caller renames it into place together with the other outputs.
void writePreviewPng(const FrameBuffer& frameBuffer, ReplacingFile& out);
