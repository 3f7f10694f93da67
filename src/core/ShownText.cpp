#include "ShownText.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumenframe {

namespace {

// Unicode's Bidi_Control characters: all of them sit in the Basic Multilingual Plane.
bool steersDirection(char16_t c)
{
    return c == u'\u061C' || c == u'\u200E' || c == u'\u200F' || (c >= u'\u202A' && c <= u'\u202E') ||
           (c >= u'\u2066' && c <= u'\u2069');
}

// Code units looked at per grapheme kept: a letter with a few marks. A grapheme made of more is cut
// shorter, never inside.
constexpr qsizetype unitsPerGrapheme = 8;

} // namespace

QString ShownText::withoutDirectionControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!steersDirection(c.unicode())) out += c;
    return out;
}

QList<qsizetype> ShownText::graphemeBounds(QStringView text)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty()) return bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (finder.toNextBoundary() > 0)
        bounds << finder.position();
    if (bounds.back() != text.size()) bounds << text.size();
    return bounds;
}

namespace {

// The boundary finder reads all it is given: it is given a piece a little longer than can be kept.
qsizetype lookedAt(QStringView text, qsizetype most)
{
    return most > text.size() / unitsPerGrapheme ? text.size() : most * unitsPerGrapheme + 1;
}

} // namespace

ShownText::Start ShownText::start(QStringView text, qsizetype most)
{
    if (most <= 0) return {QString(), !text.isEmpty()};
    const qsizetype looked = lookedAt(text, most);
    const QStringView piece = text.first(looked);
    QList<qsizetype> bounds = graphemeBounds(piece);
    // The last grapheme of a piece shorter than the text may go on past it.
    if (looked < text.size() && bounds.size() > 2) bounds.removeLast();
    const qsizetype end = bounds.at(std::min<qsizetype>(most, bounds.size() - 1));
    return {piece.first(end).toString(), end < text.size()};
}

ShownText::Start ShownText::end(QStringView text, qsizetype most)
{
    if (most <= 0) return {QString(), !text.isEmpty()};
    const qsizetype looked = lookedAt(text, most);
    const QStringView piece = text.last(looked);
    QList<qsizetype> bounds = graphemeBounds(piece);
    // The first grapheme of a piece shorter than the text may have begun before it.
    if (looked < text.size() && bounds.size() > 2) bounds.removeFirst();
    const qsizetype from = bounds.at(std::max<qsizetype>(0, bounds.size() - 1 - most));
    return {piece.mid(from).toString(), from > 0 || looked < text.size()};
}

} // namespace lumenframe
