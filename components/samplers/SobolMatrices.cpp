#include "components/samplers/SobolMatrices.h"

const std::uint32_t SOBOL_MATRICES[SOBOL_MATRIX_COUNT][SOBOL_COLUMNS] = {
#include "components/samplers/SobolMatrices.inc"
};
