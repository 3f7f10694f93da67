#include "network/Cairnpost.h"

#include <QCoreApplication>

#include <string_view>

namespace lumenframe::Cairnpost {

namespace {

// Every endpoint is the origin followed by its path, and the origin is also the OAuth issuer that
// discovery documents are checked against: a scheme other than https, a path or a trailing "/" would
// break both.
constexpr bool isHttpsOrigin(std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (!origin.starts_with(scheme) || origin.size() == scheme.size()) return false;
    return origin.find_first_of("/?#", scheme.size()) == std::string_view::npos;
}
static_assert(isHttpsOrigin(LUMENFRAME_SERVICE_ORIGIN),
              "LUMENFRAME_SERVICE_ORIGIN must be https://host[:port] with no path and no trailing slash");

} // namespace

QUrl under(const char *path)
{
    return QUrl(QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + QLatin1String(path), QUrl::StrictMode);
}

const QUrl &origin()
{
    static const QUrl url(QStringLiteral(LUMENFRAME_SERVICE_ORIGIN), QUrl::StrictMode);
    return url;
}

const QUrl &getTokenURL()
{
    static const QUrl url = under("/api/v2/get-token/");
    return url;
}

const QUrl &uploadURL()
{
    static const QUrl url = under("/api/v2/upload/");
    return url;
}

const QUrl &videoStartURL()
{
    static const QUrl url = under("/api/v4/videos/start");
    return url;
}

const QUrl &videoFinishURL()
{
    static const QUrl url = under("/api/v4/videos/finish");
    return url;
}

const QUrl &plansURL()
{
    static const QUrl url = under("/pricing?from=mac-recording");
    return url;
}

QString userAgent()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("0.1.0");
    return QStringLiteral("Lumenframe/") + version + QStringLiteral(" (Macintosh)");
}

} // namespace lumenframe::Cairnpost
