#include "host/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorText, OneLineEscapedAndCut) {
    const std::string longToken(250, 'a');
    // 199 ASCII bytes, then a two-byte character across the 200-byte mark.
    const std::string splitChar = std::string(199, 'b') + "\xc3\xa9" + "cc";
    struct Case {
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {"Illegal settings:\nbad mix\n", "Illegal settings; bad mix"},
        {"line 2:x\n-- reason", "line 2:x; -- reason"},
        {"\r\nwindows\r\n", "; windows"},
        {"tab\there, escape \x1b[2J, bell \x07, delete \x7f",
         "tab\\x09here, escape \\x1b[2J, bell \\x07, delete \\x7f"},
        {"UTF-8 stays: \xc3\xa9t\xc3\xa9", "UTF-8 stays: \xc3\xa9t\xc3\xa9"},
        {"token " + longToken + " end", "token " + std::string(200, 'a') + "... end"},
        {std::string(200, 'z'), std::string(200, 'z')},
        {splitChar, std::string(199, 'b') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorText::oneLine(c.message), c.expected) << c.message;
}

}  // namespace
