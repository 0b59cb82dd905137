#include "structs/AffineTm.h"

constinit const AffineTm AffineTm::IDENTITY(1.f, 0.f, 0.f, 0.f,  //
                                            0.f, 1.f, 0.f, 0.f,  //
                                            0.f, 0.f, 1.f, 0.f);
