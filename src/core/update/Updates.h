#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace lumenframe {

// A release's version text: numeric components plus an optional prerelease (1.2.3-beta.2).
class SemanticVersion {
public:
    // Nothing when the text is not a version. A line break or any other control or format character
    // anywhere makes it none: such a text would show as more than a version wherever it is shown.
    static std::optional<SemanticVersion> parse(const QString &text);

    SemanticVersion(std::vector<qint64> components, std::optional<QString> prerelease = {});

    const std::vector<qint64> &components() const { return m_components; }
    const std::optional<QString> &prerelease() const { return m_prerelease; }

    QString description() const;

    friend bool operator<(const SemanticVersion &a, const SemanticVersion &b);
    friend bool operator>(const SemanticVersion &a, const SemanticVersion &b) { return b < a; }
    // Equal when neither orders before the other: 1.2 equals 1.2.0.
    friend bool operator==(const SemanticVersion &a, const SemanticVersion &b) { return !(a < b) && !(b < a); }

private:
    std::vector<qint64> m_components;
    std::optional<QString> m_prerelease;
};

// Compares runs of digits by their value and everything else character by character.
int compareNumerically(const QString &a, const QString &b);

// The latest release as the feed publishes it.
struct ReleaseInfo {
    QString version;
    std::optional<qint64> build;
    std::optional<QString> file;
    std::optional<qint64> size;
    std::optional<QString> sha256;
    std::optional<QString> minimumSystemVersion;
    std::optional<QString> releasedAt;
    std::optional<bool> notarized;
    std::optional<QStringList> notes;

    // Nothing when the document lacks "version" or holds a value of the wrong type under one of
    // the keys; null counts as absent and other keys are ignored.
    static std::optional<ReleaseInfo> decode(const QByteArray &json);

    friend bool operator==(const ReleaseInfo &, const ReleaseInfo &) = default;
};

// The operating system's version as three numbers.
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

class UpdateCheckResult {
public:
    enum class Kind { available, upToDate, unavailable };

    static UpdateCheckResult available(ReleaseInfo release) { return {Kind::available, std::move(release)}; }
    static UpdateCheckResult upToDate() { return {Kind::upToDate, {}}; }
    static UpdateCheckResult unavailable() { return {Kind::unavailable, {}}; }

    Kind kind() const { return m_kind; }
    // Present for available only.
    const std::optional<ReleaseInfo> &release() const { return m_release; }

    friend bool operator==(const UpdateCheckResult &, const UpdateCheckResult &) = default;

private:
    UpdateCheckResult(Kind kind, std::optional<ReleaseInfo> release) : m_kind(kind), m_release(std::move(release)) {}

    Kind m_kind;
    std::optional<ReleaseInfo> m_release;
};

// Fetches the release feed and turns the answer into a verdict.
class UpdateChecker {
public:
    // The release feed and the download page under the service's origin.
    static const QUrl &latestURL();
    static const QUrl &downloadPageURL();

    // The time the whole check may take, the answer's last byte included.
    static constexpr std::chrono::milliseconds defaultTimeout{15'000};

    UpdateChecker(QNetworkAccessManager *session, QUrl url, std::chrono::milliseconds timeout = defaultTimeout);

    // Never fails: every failure is folded into unavailable. The session must outlive the task.
    // Without a system version the release's minimum system version is not applied: the feed's
    // minimum names releases of another operating system, which says nothing about this one.
    QCoro::Task<UpdateCheckResult> check(QString current, std::optional<SystemVersion> system) const;

    // The verdict for one answer of the feed; status 0 stands for an answer that is not HTTP.
    static UpdateCheckResult evaluate(int status, const QByteArray &body, const QString &current,
                                      std::optional<SystemVersion> system);

private:
    QNetworkAccessManager *m_session;
    QUrl m_url;
    std::chrono::milliseconds m_timeout;
};

// The two decisions of the background check policy.
struct UpdatePolicy {
    // The least time between two background checks, in seconds.
    double interval = 86400;

    bool shouldCheck(const QDateTime &now, const std::optional<QDateTime> &lastCheck) const;
    bool shouldNotify(const ReleaseInfo &release, const std::optional<QString> &dismissedVersion, bool manual) const;
};

} // namespace lumenframe
