#include "LogText.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace lumenframe;
using namespace std::string_view_literals;

TEST(LogText, EscapesWhatCouldForgeOrHideALine)
{
    const struct {
        std::u16string_view text;
        const char *logged;
    } cases[] = {
        {u"Pictures/pic.png"sv, "Pictures/pic.png"},
        {u"a\nb\rc\td"sv, "a\\nb\\rc\\td"},
        {u"red\x1b[31m"sv, "red\\x1b[31m"},
        {u"nul\0x"sv, "nul\\x00x"},
        {u"del\x7f c1\x85"sv, "del\\x7f c1\\x85"},
        {u"line\u2028para\u2029"sv, "line\\u2028para\\u2029"},
        {u"gnp.exe\u202e"sv, "gnp.exe\\u202e"},
        {u"back\\slash\\n"sv, "back\\\\slash\\\\n"},
        {u"Grüße ✓"sv, "Grüße ✓"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        EXPECT_EQ(LogText::escaped(text), QString::fromUtf8(c.logged)) << c.logged;
    }
}
