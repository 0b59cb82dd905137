#include "scene/materials/MediumRecord.h"

const MediumRecord MediumRecord::DEFAULT{};
