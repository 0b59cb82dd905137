#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"

/// Expands the percent codes of a render-stamp template from the global statistics:
/// %c processor name, %t total render time ("h-m-s"), %p completed passes, %o primitives with
/// instancing, %r rays per second. Any other character after "%" (also a second "%"), or a "%"
/// at the end, gives "---ERROR IN RENDER STAMP FORMAT!---".
std::string expandStampCodes(const std::string& stampTemplate);

/// Stamp number format: digits grouped by three with ","; from 100,000,000 on in millions with
/// the suffix " M" (123456789 gives "123 M").
std::string formatStampNumber(std::uint64_t value);

/// Milliseconds as whole hours, minutes and seconds joined by "-" (3909000 gives "1-5-9").
std::string formatStampTime(std::uint64_t milliseconds);
