#include "network/ServiceText.h"

namespace lumenframe {

namespace {

// Unicode's Bidi_Control characters: all of them sit in the Basic Multilingual Plane.
bool steersDirection(char16_t c)
{
    return c == u'\u061C' || c == u'\u200E' || c == u'\u200F' || (c >= u'\u202A' && c <= u'\u202E') ||
           (c >= u'\u2066' && c <= u'\u2069');
}

} // namespace

QString ServiceText::shown(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!steersDirection(c.unicode())) out += c;
    return out;
}

} // namespace lumenframe
