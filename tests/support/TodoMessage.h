#pragma once

#include <functional>
#include <string>

#include "core/Exception.h"

/// Runs `f` and returns the text of the Exception::TODO it throws ("no exception" otherwise).
inline std::string todoMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception::TODO& e) {
        return e.getMessage();
    }
    return "no exception";
}
