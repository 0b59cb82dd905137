#pragma once

/// The phases of a frame, used as the index into the phase-time table of the statistics.
enum RenderPhase : int {
    PHASE_IDLE = 0,
    PHASE_SCENE_PARSING = 1,
    PHASE_STRUCTURE_BUILDING = 2,
    PHASE_LIGHT_PRECOMPUTATION = 3,
    PHASE_SECONDARY_GI = 4,
    PHASE_PRIMARY_GI = 5,
    PHASE_RENDERING = 6,
    PHASE_CLEANING_UP = 7,
    PHASE_COUNT = 8,
};
