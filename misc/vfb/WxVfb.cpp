#include "misc/vfb/WxVfb.h"

std::unique_ptr<WxVfb> WxVfb::instance;
