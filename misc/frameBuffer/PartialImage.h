#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Export.h"
#include "misc/frameBuffer/ExactSums.h"
#include "misc/frameBuffer/RenderChannel.h"
#include "structs/SampleSubset.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/Bitmap.h"

class FrameBuffer;
class ReplacingFile;

/// A frame rendered as a share of its samples (SampleSubset), as one host leaves it for the
/// join: per frame-buffer channel with weights its exact sums (ExactSums), per channel without
/// weights (ids, masks, depth) its values as they stand, the samples each pixel took, and a
/// header naming what was rendered. `merge` joins the shares of one frame; `fill` turns the join
/// into running means again; `restore` puts a share back into a frame buffer, so that an
/// interrupted render goes on (the file is also the render's checkpoint).
///
/// The file is an EXR (ZIP) of W x H pixels, rows in the frame buffer's order (bottom first):
/// channel k's 128-bit sums as four 32-bit UINT words each, low word first, named "c<k>.<lane>.<w>"
/// for the value lanes (0..2, or 0 for a MONO channel) and "c<k>.w.<w>" for the weight; a
/// channel without weights as FLOAT "c<k>.<lane>"; the samples per pixel as UINT "samples".
/// String attributes carry the header:
/// "rarazo.partial" (the format, "1"), "rarazo.channels" (one line per channel: type, filtered,
/// colour-mapped, weights, name), "rarazo.subset" ("i/N"), "rarazo.seed", "rarazo.passes",
/// "rarazo.samples", "rarazo.scale", "rarazo.scene" and "rarazo.settings".
class RARAZO_API PartialImage {
public:
    /// What was rendered: the parts of one frame agree on everything but the subset and the
    /// counts.
    struct Header {
        /// A digest of the scene's files, as the host computed it.
        std::string scene;
        /// The settings that shape the image, one "key = value" line each.
        std::string settings;
        long long seed = 0;
        SampleSubset subset;
        std::uint64_t passes = 0;   ///< passes completed
        std::uint64_t samples = 0;  ///< camera samples taken
        /// The factor of the joined means (FrameBuffer::exactScale).
        double scale = 1.0;
    };

    struct Channel {
        ChannelDescription description;
        ExactSums sums;              ///< a channel with weights
        Rarazo::Bitmap<Rgb> values;  ///< a channel without: its values (MONO in every lane)
    };

    Header header;
    int width = 0;
    int height = 0;
    std::vector<Channel> channels;
    /// The samples of the share each pixel took.
    Rarazo::Bitmap<std::uint32_t> samples;

    /// The share `fb` holds; `fb` must keep exact sums (FrameBuffer::keepExactSums).
    static PartialImage of(const FrameBuffer& fb, Header header);

    /// Writes the file to `out` (finished, not committed). Failures throw like the frame
    /// buffer's EXR writer.
    void write(ReplacingFile& out) const;

    /// Reads a file `write` wrote. Anything else (not an EXR, an EXR of another kind, missing or
    /// malformed channels and attributes) throws Exception::IllegalSettings naming `path` and
    /// what is wrong.
    static PartialImage read(const std::string& path);

    /// Joins the shares of one frame; `names` name them in messages. Throws
    /// Exception::IllegalSettings naming the two parts and the difference when they are not
    /// shares of one frame (scene, settings, seed, resolution, channels or subset count differ)
    /// or when two are the same share. The sums are added; a channel without weights is taken
    /// from the part that rendered the last sample index (the highest (passes - 1) N + i), as it
    /// stands in one render of all the samples. The result's subset is 0/1 and its counts the
    /// totals.
    static PartialImage merge(const std::vector<PartialImage>& parts,
                              const std::vector<std::string>& names);

    /// Puts the image into `fb`, whose channels must match `channels` (at multiplier 1): every
    /// weighted pixel gets the mean sum / weight (times the header's scale) and the weight; the
    /// others their values.
    void fill(FrameBuffer& fb) const;

    /// Puts the sums and the sample counts back into `fb` (which then keeps exact sums), whose
    /// resolution and channels must match, so that a render of the same share goes on from
    /// here. Exception::IllegalSettings naming `source` when they do not.
    void restore(FrameBuffer& fb, const std::string& source) const;

    /// The settings line that differs between `a` and `b` ("key = value" of `a`, or of `b` when
    /// `a` lacks the key), or empty when they are equal.
    static std::string firstDifference(const std::string& a, const std::string& b);
};
