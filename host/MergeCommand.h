#pragma once

#include <ostream>
#include <string>
#include <vector>

/// What `rarazo merge` was asked for.
struct MergeOptions {
    std::vector<std::string> parts;  ///< partial images (`rarazo render --sample-subset`)
    std::string output;              ///< the joined scene-linear EXR
    std::string preview;             ///< its colour-mapped PNG; empty: none
    bool quiet = false;
};

/// Joins the shares of one frame (PartialImage::merge) and writes the image as `rarazo render`
/// would have written it: the scene-linear EXR of every channel and, when asked for, the PNG
/// preview through the frame's colour mapping (without the render stamp, whose statistics belong
/// to the machines). The merge of shares 0..N-1 of P passes each is bit for bit the merge of the
/// one share 0/1 of N P passes with the same seed.
///
/// The outputs are compared with the parts and with each other before anything is written, and
/// are written all together or not at all (as `runRender`'s). Refusals (parts of different
/// frames, a share given twice, a file that is no partial image) throw
/// Exception::IllegalSettings naming the files. Returns the exit code, 0.
int runMerge(const MergeOptions& options, std::ostream& out);

class FrameBuffer;
class PartialImage;
class SettingsStore;

/// Lays `fb` out as the frame of `image` (a share, or shares joined) was laid out, from the
/// frame's own settings (put into `settings`; `source` names the file in errors), one slot per
/// output pixel, and fills it with the image (PartialImage::fill), ready to be written.
void loadImage(const PartialImage& image, const std::string& source, SettingsStore& settings,
               FrameBuffer& fb);
