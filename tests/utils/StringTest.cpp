#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "utils/String.h"

namespace {

// Sets LC_CTYPE for the scope of one test and restores the previous value.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : previous(std::setlocale(LC_CTYPE, nullptr)) {
        ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }
    bool ok = false;

private:
    std::string previous;
};

TEST(String, AsciiRoundTripsInEveryLocale) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        CtypeLocale scope(locale);
        ASSERT_TRUE(scope.ok) << locale;
        const std::string text = std::string("Rarazo 1.0: a+b=c\t~") + '\0' + "tail";
        const std::wstring wide = String::ascii2unicode(text);
        EXPECT_EQ(wide, std::wstring(L"Rarazo 1.0: a+b=c\t~") + L'\0' + L"tail");
        EXPECT_EQ(wide.size(), text.size());  // no terminator in the result
        EXPECT_EQ(String::unicode2ascii(wide), text);
        EXPECT_EQ(String::ascii2unicode(""), L"");
        EXPECT_EQ(String::unicode2ascii(L""), "");
    }
}

TEST(String, Utf8UnderAUtf8Locale) {
    CtypeLocale scope("C.UTF-8");
    ASSERT_TRUE(scope.ok);
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x88";  // "Café € 🌈"
    const std::wstring wide = String::ascii2unicode(utf8);
    EXPECT_EQ(wide, L"Caf\u00E9 \u20AC \U0001F308");
    EXPECT_EQ(String::unicode2ascii(wide), utf8);
}

TEST(String, UnconvertibleTextIsReplacedNotRefused) {
    CtypeLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok);
    // A stray continuation byte, an invalid lead byte and a truncated sequence at the end.
    EXPECT_EQ(String::ascii2unicode("a\x80"
                                    "b\xFF"
                                    "c\xE2\x82"),
              L"a\uFFFDb\uFFFDc\uFFFD\uFFFD");
    {
        CtypeLocale ascii("C");
        ASSERT_TRUE(ascii.ok);
        EXPECT_EQ(String::unicode2ascii(L"x\u20ACy"), "x?y");
    }
}

}  // namespace
