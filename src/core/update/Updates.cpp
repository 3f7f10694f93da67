#include "update/Updates.h"

#include "network/Cairnpost.h"
#include "network/HTTP.h"
#include "upload/ServiceJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenframe {
namespace {

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Line and paragraph breaks, control and format characters (direction overrides, zero-width ones);
// a tab is a blank.
bool isUnprintable(QChar c)
{
    if (c == u'\t') return false;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// A decimal integer with an optional leading "+", nothing else, within 64 bits.
std::optional<qint64> parseComponent(QStringView text)
{
    if (text.startsWith(u'+')) text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A pre-release, with build metadata after a "+", in the characters semantic versioning allows:
// ASCII letters, digits, hyphens and dots. Anything else (a space, a bracket, text meant for the
// reader) makes the whole text no version, so a feed can never put words of its own in the notice.
bool isPrereleaseText(QStringView text)
{
    const qsizetype plus = text.indexOf(u'+');
    if (plus >= 0 && text.indexOf(u'+', plus + 1) >= 0) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
               c == u'.' || c == u'+';
    });
}

} // namespace

SemanticVersion::SemanticVersion(std::vector<qint64> components, std::optional<QString> prerelease)
    : m_components(std::move(components)), m_prerelease(std::move(prerelease))
{
}

std::optional<SemanticVersion> SemanticVersion::parse(const QString &input)
{
    if (std::any_of(input.begin(), input.end(), isUnprintable)) return std::nullopt;
    QStringView text(input);
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    const auto isV = [](QChar c) { return c == u'v' || c == u'V'; };
    while (!text.isEmpty() && isV(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isV(text.back()))
        text.chop(1);

    // The first hyphen after some text ends the core; leading hyphens are skipped and a trailing
    // one leaves no prerelease.
    while (!text.isEmpty() && text.front() == u'-')
        text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    QStringView core = text;
    std::optional<QString> prerelease;
    if (const qsizetype hyphen = text.indexOf(u'-'); hyphen >= 0) {
        core = text.left(hyphen);
        if (const QStringView rest = text.mid(hyphen + 1); !rest.isEmpty()) {
            if (!isPrereleaseText(rest)) return std::nullopt;
            prerelease = rest.toString();
        }
    }

    std::vector<qint64> components;
    for (const QStringView piece : core.split(u'.')) {
        const std::optional<qint64> value = parseComponent(piece);
        if (!value) return std::nullopt;
        components.push_back(*value);
    }
    return SemanticVersion(std::move(components), std::move(prerelease));
}

QString SemanticVersion::description() const
{
    QStringList parts;
    for (const qint64 c : m_components)
        parts << QString::number(c);
    QString text = parts.join(u'.');
    if (m_prerelease) text += u'-' + *m_prerelease;
    return text;
}

int compareNumerically(const QString &a, const QString &b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs by value without converting them, so long runs cannot overflow.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool operator<(const SemanticVersion &a, const SemanticVersion &b)
{
    const size_t n = std::max(a.m_components.size(), b.m_components.size());
    for (size_t k = 0; k < n; ++k) {
        const qint64 x = k < a.m_components.size() ? a.m_components[k] : 0;
        const qint64 y = k < b.m_components.size() ? b.m_components[k] : 0;
        if (x != y) return x < y;
    }
    if (!a.m_prerelease) return false;
    if (!b.m_prerelease) return true;
    return compareNumerically(*a.m_prerelease, *b.m_prerelease) < 0;
}

std::optional<ReleaseInfo> ReleaseInfo::decode(const QByteArray &json)
{
    std::optional<QJsonObject> object = ServiceJson::object(json);
    if (!object) return std::nullopt;
    ServiceJson::Reader read(std::move(*object));
    ReleaseInfo info;
    const std::optional<QString> version = read.string("version");
    info.build = read.integer("build");
    info.file = read.string("file");
    info.size = read.integer("size");
    info.sha256 = read.string("sha256");
    info.minimumSystemVersion = read.string("minimumSystemVersion");
    info.releasedAt = read.string("releasedAt");
    info.notarized = read.boolean("notarized");
    info.notes = read.strings("notes");
    if (!read.ok() || !version) return std::nullopt;
    info.version = *version;
    return info;
}

const QUrl &UpdateChecker::latestURL()
{
    static const QUrl url = Cairnpost::under("/api/v4/mac/latest");
    return url;
}

const QUrl &UpdateChecker::downloadPageURL()
{
    static const QUrl url = Cairnpost::under("/mac");
    return url;
}

UpdateChecker::UpdateChecker(QNetworkAccessManager *session, QUrl url, std::chrono::milliseconds timeout)
    : m_session(session), m_url(std::move(url)), m_timeout(timeout)
{
}

QCoro::Task<UpdateCheckResult> UpdateChecker::check(QString current, std::optional<SystemVersion> system) const
{
    // The request is built before the first suspension, so the checker may go away meanwhile.
    // The application's network manager keeps no cache, so every check reaches the service.
    HttpRequest request;
    request.url = m_url;
    // The time-out covers the whole answer: a feed that sends a byte now and then would otherwise
    // hold the check (and every check after it, which waits for this one) for as long as it likes.
    request.timeout = m_timeout;
    request.deadline = m_timeout;
    QNetworkAccessManager *session = m_session;
    HttpResponse response;
    try {
        response = co_await sendRequest(session, std::move(request));
    } catch (...) {
        co_return UpdateCheckResult::unavailable();
    }
    co_return evaluate(response.status, response.body, current, system);
}

UpdateCheckResult UpdateChecker::evaluate(int status, const QByteArray &body, const QString &current,
                                          std::optional<SystemVersion> system)
{
    if (status == 404) return UpdateCheckResult::upToDate();
    if (status < 200 || status > 299) return UpdateCheckResult::unavailable();
    std::optional<ReleaseInfo> release = ReleaseInfo::decode(body);
    if (!release) return UpdateCheckResult::unavailable();
    const std::optional<SemanticVersion> latest = SemanticVersion::parse(release->version);
    if (!latest) return UpdateCheckResult::unavailable();
    // A running version that cannot be placed (a developer build) is offered every release.
    const std::optional<SemanticVersion> running = SemanticVersion::parse(current);
    if (!running) return UpdateCheckResult::available(std::move(*release));
    if (release->minimumSystemVersion && system) {
        if (const auto minimum = SemanticVersion::parse(*release->minimumSystemVersion)) {
            const auto ours = SemanticVersion::parse(
                QStringLiteral("%1.%2.%3").arg(system->major).arg(system->minor).arg(system->patch));
            if (ours && *ours < *minimum) return UpdateCheckResult::upToDate();
        }
    }
    if (*running < *latest) return UpdateCheckResult::available(std::move(*release));
    return UpdateCheckResult::upToDate();
}

bool UpdatePolicy::shouldCheck(const QDateTime &now, const std::optional<QDateTime> &lastCheck) const
{
    if (!lastCheck || !lastCheck->isValid()) return true;
    if (*lastCheck > now) return true;
    const double elapsed = double(lastCheck->msecsTo(now)) / 1000.0;
    return elapsed >= interval;
}

bool UpdatePolicy::shouldNotify(const ReleaseInfo &release, const std::optional<QString> &dismissedVersion,
                                bool manual) const
{
    if (manual || !dismissedVersion) return true;
    const auto dismissed = SemanticVersion::parse(*dismissedVersion);
    const auto offered = SemanticVersion::parse(release.version);
    if (!dismissed || !offered) return true;
    return *dismissed < *offered;
}

} // namespace lumenframe
