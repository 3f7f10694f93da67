#pragma once

// The recording's status panel: a dot, a title, a detail line (two for a message one line cannot hold)
// and the buttons that fit the phase of the recording controller. It follows the controller by itself.

#include "recording/RecordingController.h"
#include "theme/StatusDot.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace lumenframe {

class HUDLabel;

class RecordingPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 430;
    static constexpr int height = 60;

    RecordingPanelView(RecordingController *model, std::function<void()> signIn, std::function<void()> openPlans,
                       QWidget *parent = nullptr);

    // What the panel shows for a state of the controller.
    struct Look {
        StatusDot::Tone tone;
        QString title;
        QColor tint;
        QString detail;
    };
    static Look look(const RecordingController::Phase &phase, double elapsed, bool microphoneUnavailable,
                     const std::optional<RecordingOutput> &output);
    // The buttons of a phase, left to right, by their titles (icon buttons by their help texts).
    static QStringList actions(const RecordingController::Phase &phase, bool hasOutput);

    // Shows a look and a row of buttons without a controller's phase (previews, tests); the buttons do
    // nothing without a controller.
    void present(const Look &look, const QStringList &actions);

    QString title() const;
    QString detail() const;
    // The detail as drawn in its room, line by line: broken at words over two lines where one cannot
    // hold it, cut at a word only when two cannot.
    QStringList shownDetailLines() const;
    // The same on one line.
    QString shownDetail() const;
    // Where the detail's lines are drawn, in the panel's coordinates.
    QRect detailRect() const;
    // The buttons shown now, by their titles or help texts.
    QStringList shownActions() const;

    QSize sizeHint() const override { return {width, height}; }

    // Selects a file in the file manager (tests replace it).
    static std::function<void(const QUrl &)> revealFile;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void rebuildButtons();
    void showLook(const Look &look);
    void showActions(const QStringList &actions);
    void run(const QString &action);

    QPointer<RecordingController> m_model;
    std::function<void()> m_signIn;
    std::function<void()> m_openPlans;
    StatusDot *m_dot;
    HUDLabel *m_title;
    QWidget *m_detail;
    QHBoxLayout *m_buttons;
    QColor m_tint;
    QStringList m_shown;
};

} // namespace lumenframe
