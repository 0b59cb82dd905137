// Fuzzes the configuration reader on one file, "f.conf". Every input must either read or be
// refused with one of the engine's exceptions, and whatever the reader accepts must be a value
// the property allows: of its type and within its limits. What was accepted must also survive
// the round trip through the values writer and the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/PropertyDescriptor.h"
#include "api/PropertyValueParser.h"
#include "fuzz/ReaderFuzzing.h"
#include "misc/io/ConfParser.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Every property's value in `settings` is one the property allows.
void expectAllowed(const SettingsStore& settings) {
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        const std::string problem = PropertyValueParser::check(d, settings.get(d.id));
        if (!problem.empty()) finding("the reader let a bad value through: " + problem);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool initialised = (PropertyDescriptor::init(), true);
    (void)initialised;
    const std::string path =
        ReaderFuzzing::write("f.conf", std::string_view(reinterpret_cast<const char*>(data), size));
    SettingsStore settings;
    try {
        // `check` reads on past refused lines, so it reaches more statements than `parse`.
        ConfParser::check(path, &settings);
    } catch (const Exception::TODO& e) {
        finding("unchecked input reached the engine: " + e.getMessage());
    } catch (const Exception::Abstract&) {
        return 0;
    }
    expectAllowed(settings);

    const std::string written = (ReaderFuzzing::scratch() / "written.conf").string();
    try {
        // A string holding a line break cannot be written; the writer refuses it.
        ConfParser::writeValues(settings, written);
    } catch (const Exception::IllegalSettings&) {
        return 0;
    }
    SettingsStore reread;
    try {
        ConfParser::parse(written, &reread, false);
    } catch (const Exception::Abstract& e) {
        finding("a written file does not read back: " + e.getMessage());
    }
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        if (!(reread.get(d.id) == settings.get(d.id))) {
            finding(std::string("the round trip changed ") + d.name);
        }
    }
    return 0;
}
