// Fuzzes the MTL reader and the making of materials from what it read: the input is "m.mtl",
// included by a fixed scene file together with a fixed OBJ file whose faces and sphere use the
// materials "a", "b" and "c". Map statements may name the texture "t.exr".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (ReaderFuzzing::namesSystemFiles(input)) return -1;
    static const std::string scn = [] {
        ReaderFuzzing::write("g.obj",
                             "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                             "usemtl a\nf 1/1 2/2 3/3\nusemtl b\nf 3 2 1\nusemtl c\n"
                             "#RARAZO sphere transform 1 0 0 0 0 1 0 0 0 0 1 2\n");
        return ReaderFuzzing::write("s.scn", "include mtl m.mtl\ninclude obj g.obj\n");
    }();
    ReaderFuzzing::write("m.mtl", input);
    ReaderFuzzing::readScene(scn);
    return 0;
}
