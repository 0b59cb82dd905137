#pragma once

#include <string>

class FrameBuffer;

/// Writes the display picture of the beauty (colour-mapped, render stamp composited) as an 8-bit
/// RGB PNG, atomically: beside `path` under a temporary name, renamed into place once complete.
/// Throws Exception::FileAccess naming the file when it cannot be written.
void writePreviewPng(const FrameBuffer& frameBuffer, const std::string& path);
