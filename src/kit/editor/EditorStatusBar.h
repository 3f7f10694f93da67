#pragma once

#include "Geometry.h"

#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;

namespace lumenframe {

class EditorModel;
class HUDLabel;
class HUDTextLine;
class StatusDot;

// The editor's bottom line: the status message (or the current tool and its hint), then the pointer's
// pixel, the image size, the point scale, the number of marks and the zoom.
class EditorStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;
    static constexpr int fadeMs = 180;

    explicit EditorStatusBar(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);

    // "x 0007  y 0012": whole pixels, at least four digits.
    static QString pixelText(Point pixel);
    // "@2x" for a whole scale, else "@1.5x".
    static QString scaleLabel(double pointScale);
    // "zoom 33%".
    static QString zoomText(double zoom);

    HUDLabel *flashLabel() const { return m_flashText; }
    // What follows the flash's own words: a file name or a reason, as written.
    HUDTextLine *flashNameLabel() const { return m_flashName; }
    HUDTextLine *flashLinkLabel() const { return m_flashLink; }
    HUDLabel *toolLabel() const { return m_toolTitle; }
    HUDTextLine *hintLabel() const { return m_hint; }
    HUDLabel *pixelLabel() const { return m_pixel; }
    HUDLabel *imageSizeLabel() const { return m_imageSize; }
    HUDLabel *scaleLabelView() const { return m_scale; }
    HUDLabel *marksLabel() const { return m_marks; }
    HUDLabel *zoomLabel() const { return m_zoom; }
    bool showsFlash() const;

    // The application quits once the saves under way are done: the line says so from now on, in
    // place of any message.
    void showSavingBeforeQuit();
    bool showsSavingBeforeQuit() const { return m_savingBeforeQuit; }
    static QString savingBeforeQuitText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followFlash();
    void followTool();
    void followReadout();
    void followHistory();

    std::shared_ptr<EditorModel> m_model;
    QWidget *m_flashGroup;
    StatusDot *m_flashDot;
    HUDLabel *m_flashText;
    HUDTextLine *m_flashName;
    HUDTextLine *m_flashLink;
    QGraphicsOpacityEffect *m_flashOpacity;
    QWidget *m_toolGroup;
    HUDLabel *m_toolTitle;
    HUDTextLine *m_hint;
    HUDLabel *m_pixel;
    HUDLabel *m_imageSize;
    HUDLabel *m_scale;
    HUDLabel *m_marks;
    HUDLabel *m_zoom;
    QString m_shownFlash;
    bool m_savingBeforeQuit = false;
};

} // namespace lumenframe
