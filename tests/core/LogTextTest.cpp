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
        // Format characters past the Basic Multilingual Plane: the language tag, the tag characters
        // (which can spell hidden words), musical formatting.
        {u"lang\U000E0001x"sv, "lang\\U000e0001x"},
        {u"\U000E0020\U000E0068\U000E0069\U000E007F"sv, "\\U000e0020\\U000e0068\\U000e0069\\U000e007f"},
        {u"beam\U0001D173\U0001D17Aend"sv, "beam\\U0001d173\\U0001d17aend"},
        // Other characters there pass whole.
        {u"clef \U0001D11E smile \U0001F600"sv, "clef \U0001D11E smile \U0001F600"},
        // Half a pair is no character: written as the unit it is.
        {u"lone\xD800 and \xDC00 end\xDBFF"sv, "lone\\ud800 and \\udc00 end\\udbff"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        EXPECT_EQ(LogText::escaped(text).toStdString(), c.logged);
    }
}
