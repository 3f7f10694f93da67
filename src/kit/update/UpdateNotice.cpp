/*
 * Turns an update check's outcome into what the card shows: a colour, a status tone, a title and
 * one detail line. Each function switches on the same m_kind, so the four answers agree; tryLater
 * leaves its switch and takes the return below it. The detail text reads m_release or m_version
 * according to the kind.
 */
#include "update/UpdateNotice.h"

#include "theme/Theme.h"

#include <QLocale>
#include <QStringList>

namespace lumenframe {

QColor UpdateNotice::accent() const
{
    switch (m_kind) {
    case Kind::available:
        return HUD::cyan();
    case Kind::upToDate:
        return HUD::green();
    case Kind::tryLater:
        break;
    }
    return HUD::textSecondary();
}

StatusDot::Tone UpdateNotice::tone() const
{
    switch (m_kind) {
    case Kind::available:
        return StatusDot::Tone::live;
    case Kind::upToDate:
        return StatusDot::Tone::ok;
    case Kind::tryLater:
        break;
    }
    return StatusDot::Tone::idle;
}

QString UpdateNotice::title() const
{
    switch (m_kind) {
    case Kind::available:
        return QStringLiteral("Update available");
    case Kind::upToDate:
        return QStringLiteral("Up to date");
    case Kind::tryLater:
        break;
    }
    return QStringLiteral("Couldn't check");
}

QString UpdateNotice::detail() const
{
    switch (m_kind) {
    case Kind::available: {
        // m_release is dereferenced unchecked: available(), the only factory for this kind, fills
        // it. A release without a size drops that piece and its separator, as in "Lumenframe 1.4.0
        // · preview".
        QStringList pieces{QStringLiteral("Lumenframe ") + m_release->version};
        // Decimal units with one decimal, as a file manager shows a download's size (18.4 MB).
        if (m_release->size) pieces << QLocale().formattedDataSize(*m_release->size, 1, QLocale::DataSizeSIFormat);
        if (m_release->notarized == false) pieces << QStringLiteral("preview");
        return pieces.join(QStringLiteral(" · "));
    }
    case Kind::upToDate:
        return QStringLiteral("Lumenframe ") + m_version + QStringLiteral(" is the latest");
    case Kind::tryLater:
        break;
    }
    return QStringLiteral("Cairnpost didn't answer · try again later");
}

} // namespace lumenframe
