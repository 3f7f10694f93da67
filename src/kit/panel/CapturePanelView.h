#pragma once

// One post-capture panel's card, 320 × 88: the thumbnail on the left; on the right the status row
// (dot, title, save marker, close), a second line (progress, link, message or detail) and the action
// buttons, all derived from the panel's model and above all from its phase, whose tint also colours
// the corner brackets. A message that one line cannot hold takes more, and the card grows by them.

#include "CapturePanel.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <memory>

namespace lumenframe {

class CapturePanelModel;
class ExportService;
class HUDButtonBody;
class SpringValue;
class HUDLabel;
class PanelGlyphButton;
class PanelLineView;
class PanelThumbnailView;
class ProgressTrack;
class StatusDot;

class CapturePanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 320;
    static constexpr int height = 88;
    // A failure or a save error may take this many lines, so that it reads whole.
    static constexpr int messageLines = 4;

    // The panel's drag file and copies leave through `exports`, which must outlive the view.
    CapturePanelView(std::shared_ptr<CapturePanelModel> model, ExportService &exports, QWidget *parent = nullptr);
    ~CapturePanelView() override;

    // f × 100 rounded to a whole number, halves away from zero.
    static int percent(double fraction);
    static QString title(const CapturePanelPhase &phase);
    // The title of a fresh capture whose PNG is not on the clipboard.
    static QString notCopiedTitle();
    static QColor tint(const CapturePanelPhase &phase);
    // The card's height with a second line of `lines` lines: 88 for one, a line more for each further.
    static int heightFor(int lines);

    // What the view shows now, for tests.
    QString titleText() const;
    QString secondLineText() const;
    QString secondLineToolTip() const;
    QStringList buttonTitles() const;
    bool showsSaveWarning() const;
    bool showsFolderButton() const;
    PanelThumbnailView *thumbnail() const { return m_thumbnail; }
    HUDLabel *titleLabel() const { return m_title; }
    PanelLineView *lineView() const { return m_line; }
    // The shown buttons' frames (without the room for their brackets), in the card's coordinates.
    QList<QRect> buttonFrames() const;
    // Clicks the visible button with that title; false when there is none.
    bool clickButton(const QString &title);
    // The tint as shown this moment: on its way from the last phase's during a change.
    QColor shownTint() const;
    // How far the last phase change has come, 0...1 (1 when none is under way).
    qreal phaseChangeProgress() const;

signals:
    // The card grew or shrank with the lines of its message.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void placeButtons(const QList<HUDButtonBody *> &buttons);
    void fitHeight();
    // A change to another kind of phase: the old title and line fade out as the new ones fade in.
    void beginPhaseChange();
    void followPhaseChange();

    std::weak_ptr<CapturePanelModel> m_model;
    CapturePanelPhase m_phase;
    // Copied, but the clipboard holds a later copy: warm, as a failed save is.
    bool m_notCopied = false;
    PanelThumbnailView *m_thumbnail;
    StatusDot *m_dot;
    HUDLabel *m_title;
    PanelGlyphButton *m_warning;
    PanelGlyphButton *m_folder;
    PanelGlyphButton *m_close;
    ProgressTrack *m_track;
    PanelLineView *m_line;
    HUDButtonBody *m_edit;
    HUDButtonBody *m_open;
    HUDButtonBody *m_retry;
    HUDButtonBody *m_upload;
    SpringValue *m_phaseMotion;
    QColor m_tintBefore;
    // The last phase's title and line as they were drawn, where they were.
    QPixmap m_titleBefore, m_lineBefore;
    QPoint m_titleBeforeAt, m_lineBeforeAt;
};

} // namespace lumenframe
