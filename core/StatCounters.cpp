#include "core/StatCounters.h"

void StatCounters::resize(int count) {
    blockCount = count;
    blocks.resize(std::size_t(count));
}

void StatCounters::reset() {
    for (Block& b : blocks) b = Block{};
    for (auto& t : phaseTimeMs) t = 0;
    currentPhase = PHASE_IDLE;
    phaseStart = Clock::now();
    itInterpolationAttempts = itRejectedInterpolations = itRecords = itKnnSum = 0;
}

void StatCounters::assign(int slot, std::uint64_t value) {
    for (Block& b : blocks) b.counters[slot] = 0;
    blocks[0].counters[slot] = value;
}

std::uint64_t StatCounters::sum(int slot) const {
    std::uint64_t total = 0;
    for (const Block& b : blocks) total += b.counters[slot];
    return total;
}

RenderPhase StatCounters::switchPhase(RenderPhase next) {
    const Clock::time_point now = Clock::now();
    const RenderPhase closed = currentPhase;
    if (closed >= 0 && closed < PHASE_COUNT) {
        phaseTimeMs[closed] = std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - phaseStart).count());
    }
    currentPhase = next;
    phaseStart = now;
    return closed;
}

std::uint32_t StatCounters::phaseMs(RenderPhase phase) const {
    if (phase == currentPhase) {
        return std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - phaseStart)
                .count());
    }
    return phaseTimeMs[phase];
}
