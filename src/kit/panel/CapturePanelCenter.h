#pragma once

// The open capture panels over all displays: each display's panels stand in a column in the
// bottom-right corner of its visible frame, newest lowest; the oldest panels that no longer fit are
// closed unless they are uploading; idle panels close by themselves (6 s, 10 s after a failed upload),
// never while the pointer is over them or while they upload.

#include "CapturePanel.h"
#include "Screens.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QTimer;

namespace lumenframe {

class CapturePanelModel;
class ExportService;
class CapturePanelWindow;

class CapturePanelCenter : public QObject {
    Q_OBJECT

public:
    static constexpr double panelWidth = 320;
    static constexpr double panelHeight = 88;
    static constexpr double margin = 16;
    static constexpr double spacing = 10;
    // How far a new panel slides in from the right, and how long its entrance and the others' moves last.
    static constexpr double slideDistance = 24;
    static constexpr int slideInMs = 220;
    static constexpr int moveMs = 200;
    static constexpr int fadeOutMs = 200;
    static constexpr int tickMs = 500;

    // `exports` (the panels' drag files and copies) and `screens` must outlive the centre.
    explicit CapturePanelCenter(ExportService &exports, platform::ScreenSource &screens = platform::screenSource(),
                                QObject *parent = nullptr);
    ~CapturePanelCenter() override;

    // A new panel for the model on `screen`; without one, on the screen under the pointer, else the
    // main screen.
    void show(const std::shared_ptr<CapturePanelModel> &model, const std::optional<platform::Screen> &screen);
    // Closes the model's panel; nothing when it has none.
    void dismiss(const CapturePanelModel *model);

    int count() const { return int(m_entries.size()); }
    // The open panels' models, newest first.
    QList<std::shared_ptr<CapturePanelModel>> models() const;
    CapturePanelWindow *window(const CapturePanelModel *model) const;
    bool hasTimer() const { return m_timer != nullptr; }
    const CapturePanelDismissPolicy &policy() const { return m_policy; }

    // Closes every panel whose idle deadline is at or before `now`.
    void tick(const QDateTime &now);

private:
    struct Entry {
        std::shared_ptr<CapturePanelModel> model;
        QPointer<CapturePanelWindow> window;
        std::optional<quint32> displayID;
    };

    void layout(CapturePanelWindow *newcomer);
    void place(CapturePanelWindow *window, const QRect &target, bool newcomer);
    void fadeOut(CapturePanelWindow *window);
    void startTimer();
    std::optional<platform::Screen> screenFor(const std::optional<quint32> &displayID,
                                              const QList<platform::Screen> &screens) const;

    ExportService &m_exports;
    platform::ScreenSource &m_screens;
    QList<Entry> m_entries;
    QTimer *m_timer = nullptr;
    CapturePanelDismissPolicy m_policy{6, 10};
};

} // namespace lumenframe
