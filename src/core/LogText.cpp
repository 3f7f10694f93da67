#include "LogText.h"

namespace lumenframe {

QString LogText::escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // By code point: format characters lie outside the Basic Multilingual Plane too (the language
    // tag and the tag characters, musical formatting), and their halves alone would pass as surrogates.
    for (qsizetype at = 0, next = 0; at < text.size(); at = next) {
        const QChar unit = text[at];
        next = at + 1;
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && next < text.size() && text[next].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[next++]);
        } else if (unit.isSurrogate()) {
            // Half a pair names no character: shown as the unit it is.
            out += QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
            continue;
        }
        switch (c) {
        case U'\\':
            out += QLatin1String("\\\\");
            continue;
        case U'\n':
            out += QLatin1String("\\n");
            continue;
        case U'\r':
            out += QLatin1String("\\r");
            continue;
        case U'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            if (c < 0x100)
                out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (c < 0x10000)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
            break;
        default:
            out += text.mid(at, next - at);
        }
    }
    return out;
}

} // namespace lumenframe
