/*
 * Builds the upload errors with their user-facing text, an uploader that refuses every request,
 * and the byte counts shown in messages. Each error factory fills in the fields its kind needs and
 * passes the error through finished(), which stores description() as the bytes what() hands out.
 */
#include "Uploader.h"

#include <cmath>

namespace lumenframe {

UploadError UploadError::rejected(const QString &text)
{
    UploadError e(Kind::rejected);
    e.m_text = text;
    return finished(e);
}

UploadError UploadError::tooLarge(qint64 bytes, qint64 limit)
{
    UploadError e(Kind::tooLarge);
    e.m_bytes = bytes;
    e.m_limit = limit;
    return finished(e);
}

UploadError UploadError::server(int status)
{
    UploadError e(Kind::server);
    e.m_status = status;
    return finished(e);
}

UploadError UploadError::session(const QString &text)
{
    UploadError e(Kind::session);
    e.m_text = text;
    return finished(e);
}

UploadError UploadError::notAvailable() { return finished(UploadError(Kind::notAvailable)); }
UploadError UploadError::offline() { return finished(UploadError(Kind::offline)); }
UploadError UploadError::invalidResponse() { return finished(UploadError(Kind::invalidResponse)); }

// The text what() returns is made once, when the error is made: errors travel between threads.
UploadError UploadError::finished(UploadError error)
{
    // The fields must be set before this point, because description() reads them and what() does
    // not render the text again.
    error.m_what = error.description().toUtf8();
    return error;
}

QString UploadError::description() const
{
    switch (m_kind) {
    case Kind::rejected:
    case Kind::session:
        return m_text;
    case Kind::tooLarge:
        // With 15,000,000 bytes and a limit of 10,485,760 this reads "Too large to upload (15 MB,
        // limit 10.5 MB)".
        return QStringLiteral("Too large to upload (%1, limit %2)")
            .arg(formatByteCount(m_bytes), formatByteCount(m_limit));
    case Kind::server:
        return QStringLiteral("Cairnpost had a problem (HTTP %1). Try again").arg(m_status);
    case Kind::notAvailable:
        return QStringLiteral("Uploading isn't available");
    case Kind::offline:
        return QStringLiteral("You're offline. The capture is still in Recent");
    case Kind::invalidResponse:
        return QStringLiteral("Cairnpost sent an unexpected response");
    }
    return {};
}

const char *UploadError::what() const noexcept { return m_what.constData(); }

QCoro::Task<UploadResult> UnavailableUploader::upload(QByteArray, QString, UploadProgress) const
{
    throw UploadError::notAvailable();
    // Never reached, but co_return makes this function a coroutine, so the exception is kept in
    // the task and reaches whoever awaits it.
    co_return UploadResult{};
}

QString formatByteCount(qint64 bytes)
{
    // Decimal units; kilobytes without decimals, megabytes with one, larger units with two, trailing
    // zeros dropped: 10,485,760 bytes read "10.5 MB" and 15,000,000 read "15 MB".
    if (bytes == 0) return QStringLiteral("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000)
        return magnitude == 1 ? QStringLiteral("%1 byte").arg(bytes) : QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The threshold is 999.5 because kilobytes are rounded to whole numbers: 999,499 bytes read
    // "999 KB", while 999,500 move up a unit and read "1 MB" instead of "1000 KB". The limit on
    // unit keeps the index inside the table.
    while (std::fabs(value) >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point the zeros are significant: "820" must not become "82".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    return text + u' ' + QLatin1String(units[unit]);
}

} // namespace lumenframe
