// Fuzzes the main scene file together with what it includes. The input is split at lines that
// read "%%" into up to four files: the scene "s.scn", then "a.obj", "a.mtl" and "a.conf", so that
// include statements, material names and settings can meet across files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (ReaderFuzzing::namesSystemFiles(input)) return -1;
    constexpr std::array<const char*, 4> names = {"s.scn", "a.obj", "a.mtl", "a.conf"};
    constexpr std::string_view separator = "\n%%\n";
    std::string_view rest = input;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t end = i + 1 < names.size() ? rest.find(separator) : rest.npos;
        ReaderFuzzing::write(names[i], rest.substr(0, end));
        rest = end == rest.npos ? std::string_view() : rest.substr(end + separator.size());
    }
    ReaderFuzzing::readScene((ReaderFuzzing::scratch() / "s.scn").string());
    return 0;
}
