// Fuzzes the OBJ reader: the input is "a.obj", included by a fixed scene file beside a fixed
// material file "m.mtl" (with materials "red" and "glass") that a mtllib statement may name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (ReaderFuzzing::namesSystemFiles(input)) return -1;
    static const std::string scn = [] {
        ReaderFuzzing::write("m.mtl",
                             "newmtl red\nKd 0.8 0.1 0.1\nnewmtl glass\nKs 1 1 1\n"
                             "#RARAZO refract 1 1 1\nNi 1.5\nnewmtl lamp\nKe 5 5 5\n");
        return ReaderFuzzing::write("s.scn",
                                    "include obj a.obj\n"
                                    "camera perspective origin 0 -5 1 target 0 0 0\n");
    }();
    ReaderFuzzing::write("a.obj", input);
    ReaderFuzzing::readScene(scn);
    return 0;
}
