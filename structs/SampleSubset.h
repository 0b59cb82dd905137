#pragma once

#include <cstdint>

/// One host's share of every pixel's samples when a frame is rendered in parts, on several
/// machines or processes, and joined afterwards: the samples k of each pixel's stream with
/// k mod count == index. A count of 0 is the ordinary render of all the samples.
struct SampleSubset {
    int index = 0;
    int count = 0;

    bool active() const { return count > 0; }
    /// The stream index of this share's sample of pass `pass` (0-based).
    std::uint64_t sampleOfPass(std::uint64_t pass) const {
        return pass * std::uint64_t(count) + std::uint64_t(index);
    }
};
