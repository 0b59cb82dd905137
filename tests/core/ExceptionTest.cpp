#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Exception.h"

namespace {

struct MessageCase {
    const char* name;
    std::shared_ptr<Exception::Abstract> error;
    const char* expected;
};

TEST(Exception, MessagesHaveTheDocumentedForm) {
    const MessageCase cases[] = {
        {"todo", std::make_shared<Exception::TODO>("STOP@x/Y(1)"), "STOP@x/Y(1)"},
        {"file", std::make_shared<Exception::FileAccess>("a/b.conf"),
         "Cannot open/read/write file 'a/b.conf'"},
        {"settings", std::make_shared<Exception::IllegalSettings>("bad mix"),
         "Illegal settings:\nbad mix\n"},
        {"input",
         std::make_shared<Exception::InputFormat>("s.conf", "int x 3", "Invalid line format", 4,
                                                  "configuration"),
         "Fatal error while parsing configuration file 's.conf', line 4:int x 3\n-- Invalid line "
         "format"},
        // A long line (here 64 MiB) is echoed by its first 200 bytes, backed up so that no
        // character is split: "é" is two bytes, the first of which is the 200th.
        {"long line",
         std::make_shared<Exception::InputFormat>(
             "o.obj", std::string(199, 'v') + "\xc3\xa9" + std::string(64 << 20, 'w'), "too long",
             1, "OBJ"),
         "Fatal error while parsing OBJ file 'o.obj', line 1:vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"
         "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"
         "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv...\n-- too "
         "long"},
        {"mismatch", std::make_shared<Exception::PropertyTypeMismatch>("TODO", "int", "float"),
         "Property TODO is int, not float."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error->getMessage(), c.expected) << c.name;
}

TEST(Exception, TodoAtNamesTheDocumentedLocation) {
    try {
        Exception::todoAt("core/ComponentsFactory", 155);
        FAIL() << "todoAt returned";
    } catch (const Exception::TODO& e) {
        EXPECT_EQ(e.getMessage(), "STOP@core/ComponentsFactory(155)");
    }
}

TEST(Exception, MismatchIsAConfFileError) {
    try {
        throw Exception::PropertyTypeMismatch("TODO", "int", "float");
    } catch (const Exception::ConfFile& e) {
        SUCCEED();
    }
}

}  // namespace
