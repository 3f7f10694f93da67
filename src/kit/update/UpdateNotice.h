#pragma once

#include "theme/StatusDot.h"
#include "update/Updates.h"

#include <QColor>
#include <QString>

#include <optional>

namespace lumenframe {

// The outcome of an update check as the notice shows it.
class UpdateNotice {
public:
    enum class Kind { available, upToDate, tryLater };

    // A newer release.
    static UpdateNotice available(ReleaseInfo release) { return {Kind::available, std::move(release), {}}; }
    // Nothing newer than the running `version`.
    static UpdateNotice upToDate(QString version) { return {Kind::upToDate, {}, std::move(version)}; }
    // The feed gave no usable answer.
    static UpdateNotice tryLater() { return {Kind::tryLater, {}, {}}; }

    Kind kind() const { return m_kind; }
    // Present for available only.
    const std::optional<ReleaseInfo> &release() const { return m_release; }
    // The running version, for upToDate only.
    const QString &version() const { return m_version; }

    QColor accent() const;
    StatusDot::Tone tone() const;
    QString title() const;
    // "Lumenframe 1.4.0 · 23.5 MB · preview" and the like: one line.
    QString detail() const;
    // Only an available release offers Download and Later, and only it stays until the user acts.
    bool offersDownload() const { return m_kind == Kind::available; }

    friend bool operator==(const UpdateNotice &, const UpdateNotice &) = default;

private:
    UpdateNotice(Kind kind, std::optional<ReleaseInfo> release, QString version)
        : m_kind(kind), m_release(std::move(release)), m_version(std::move(version))
    {
    }

    Kind m_kind;
    std::optional<ReleaseInfo> m_release;
    QString m_version;
};

} // namespace lumenframe
