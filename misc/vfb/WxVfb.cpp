#include "misc/vfb/WxVfb.h"

WxVfb* WxVfb::instance = nullptr;
