#pragma once

// The platform-free rules behind the post-capture panels: the phase of one panel and the only moves
// between phases, when an idle panel closes by itself, and where the panels of one display go.

#include "Geometry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace lumenframe {

class CapturePanelPhase {
public:
    struct Uploading {
        double fraction = 0; // 0...1
        friend bool operator==(const Uploading &, const Uploading &) = default;
    };
    struct Uploaded {
        QString confirmation; // the text shown as the panel's title
        QString link;         // the link as shown (host and path)
        QUrl url;             // the link itself
        friend bool operator==(const Uploaded &, const Uploaded &) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Copied {
        friend bool operator==(const Copied &, const Copied &) = default;
    };

    CapturePanelPhase() : value(Copied{}) {}

    static CapturePanelPhase uploading(double fraction) { return CapturePanelPhase(Uploading{fraction}); }
    static CapturePanelPhase uploaded(QString confirmation, QString link, QUrl url)
    {
        return CapturePanelPhase(Uploaded{std::move(confirmation), std::move(link), std::move(url)});
    }
    static CapturePanelPhase failed(QString message) { return CapturePanelPhase(Failed{std::move(message)}); }
    static CapturePanelPhase copied() { return CapturePanelPhase(Copied{}); }

    bool isUploading() const { return std::holds_alternative<Uploading>(value); }
    bool isUploaded() const { return std::holds_alternative<Uploaded>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool isCopied() const { return std::holds_alternative<Copied>(value); }

    // The payload of the current case, or nullptr in another case.
    const Uploading *asUploading() const { return std::get_if<Uploading>(&value); }
    const Uploaded *asUploaded() const { return std::get_if<Uploaded>(&value); }
    const Failed *asFailed() const { return std::get_if<Failed>(&value); }

    friend bool operator==(const CapturePanelPhase &, const CapturePanelPhase &) = default;

    // Cases in the order uploading, uploaded, failed, copied.
    std::variant<Uploading, Uploaded, Failed, Copied> value;

private:
    explicit CapturePanelPhase(std::variant<Uploading, Uploaded, Failed, Copied> v) : value(std::move(v)) {}
};

// The only moves between phases: copied or failed -> uploading(0) -> uploaded (final) or failed.
// An operation that does not fit the current phase is ignored.
class CapturePanelMachine {
public:
    explicit CapturePanelMachine(CapturePanelPhase phase = CapturePanelPhase::copied()) : m_phase(std::move(phase)) {}

    const CapturePanelPhase &phase() const { return m_phase; }

    // False, changing nothing, while uploading or once uploaded: an upload never starts twice.
    bool startUpload();
    // Clamped into 0...1 and kept only when it moves forward; not-a-number changes nothing.
    void progress(double fraction);
    void finish(const QString &confirmation, const QString &link, const QUrl &url);
    void fail(const QString &message);

    friend bool operator==(const CapturePanelMachine &, const CapturePanelMachine &) = default;

private:
    CapturePanelPhase m_phase;
};

struct CapturePanelDismissPolicy {
    double idleDelay = 6;     // seconds an idle panel stays after it became idle
    double failureDelay = 10; // the same after a failure

    CapturePanelDismissPolicy() = default;
    CapturePanelDismissPolicy(double idleDelay, double failureDelay) : idleDelay(idleDelay), failureDelay(failureDelay)
    {
    }

    // When the panel closes by itself: never while the pointer is over it or while it uploads.
    std::optional<QDateTime> deadline(const CapturePanelPhase &phase, bool hovered, const QDateTime &idleSince) const;
};

// Panels of one display stand in a column in the bottom-right corner of its visible frame, the first
// lowest. Rectangles are in screen coordinates (origin bottom-left, y up).
namespace CapturePanelStack {

// At most capacity(...) frames of the panel size; none when the visible frame has no room at all or
// count is 0 or less.
QList<Rect> frames(int count, Size size, const Rect &visibleFrame, double margin, double spacing);

// How many panels fit: at least 1 whenever there is any room, 0 otherwise.
int capacity(Size size, const Rect &visibleFrame, double margin, double spacing);

} // namespace CapturePanelStack

} // namespace lumenframe
