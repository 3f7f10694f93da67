#pragma once

// The editor's canvas: shows the capture fitted into the view, turns mouse drags into marks in image
// pixels, selects and moves marks, drags out a crop, hosts the inline text field, answers the editor's
// keys and the standard Save, Undo, Redo, Copy and Delete commands, and reports the pointer's pixel.
//
// The canvas owns no document: everything it commits goes to its EditorModel. It keeps only the
// transient state of the gesture in progress. Its drawing lives in CanvasViewDrawing.cpp.

#include "Annotation.h"
#include "EditorState.h"
#include "ScreenGeometry.h"
#include "windowbase/ActionResponder.h"

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

namespace lumenframe {

class EditorModel;

class CanvasView : public QWidget, public ActionResponder {
    Q_OBJECT
public:
    // Margin around the fitted image, in view points.
    static constexpr double fitMargin = 40;
    // Hit tolerance and pen thinning, in view points.
    static constexpr double hitTolerance = 6;
    static constexpr double penStep = 1.5;
    // A crop narrower or lower than this many image pixels is dropped.
    static constexpr double minimumCrop = 8;

    explicit CanvasView(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);
    ~CanvasView() override;

    EditorModel &model() const { return *m_model; }

    // The part of the image shown, in image pixels: the crop, except while the crop tool is chosen.
    Rect region() const;
    ScreenGeometry::Fit fit() const;
    // Image pixels to view points.
    Rect toView(const Rect &imageRect) const;
    Point toView(Point imagePoint) const;
    Point toImage(Point viewPoint) const;

    // Whether a finished mark is worth keeping.
    static bool isMeaningful(const Annotation &mark);

    // Shows the drag states without a mouse, as if a drag were in progress.
    void simulateDraft(const std::optional<Annotation> &draft, const std::optional<Rect> &crop);

    // The inline text field while a text mark is being typed.
    QLineEdit *textField() const { return m_textField; }
    const std::optional<Annotation> &draft() const { return m_draft; }
    const std::optional<Rect> &draftCrop() const { return m_draftCrop; }
    // How many pixelation patches were made so far (each change of an area's pixel rectangle makes one).
    int patchesMade() const { return m_patchesMade; }

    bool respondsTo(StandardAction action) const override;
    bool canPerform(StandardAction action) const override;
    void perform(StandardAction action) override;

public slots:
    // The standard commands by name, for menus that send them to the focused widget by slot name.
    void saveDocument() { perform(StandardAction::saveDocument); }
    void undo() { perform(StandardAction::undo); }
    void redo() { perform(StandardAction::redo); }
    void copy() { perform(StandardAction::copy); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Moving {
        QUuid id;
        Point start;
        EditorState base;
    };
    struct Patch {
        Rect rect;
        QImage image;
    };

    void modelChanged();
    void updateReadout(Point imagePoint);
    void updateCursor(Point viewPoint);
    void beginText(Point viewPoint, Point imagePoint);
    void endText(bool commit);
    // Closes the field, adding its text when `commit`; false when none was open. Touches nothing but
    // the field and the model, so the destructor can use it.
    bool closeTextField(bool commit);
    void resizeTextField();
    void clearGesture();

    // Drawing (CanvasViewDrawing.cpp).
    std::optional<QImage> cachedPatch(const Annotation &mark);
    void drawDocument(QPainter &painter, const Rect &frame, const ScreenGeometry::Fit &fit, const Rect &region);
    void drawCropChrome(QPainter &painter, const Rect &frame);
    void publishZoom(double zoom);
    const QPixmap &backdrop(const Rect &frame);
    const QImage &scaledBase(const Rect &shown, double scale);
    // Repaints only where the mark being drawn was and is.
    void updateDraft(const std::optional<Annotation> &before);

    std::shared_ptr<EditorModel> m_model;
    std::optional<Point> m_dragOrigin;
    std::optional<Annotation> m_draft;
    std::optional<Rect> m_draftCrop;
    std::optional<Moving> m_moving;
    std::optional<EditorState> m_preview;
    QHash<QUuid, Patch> m_patchCache;
    int m_patchesMade = 0;
    QPointer<QLineEdit> m_textField;
    std::optional<Point> m_textOrigin;
    bool m_fieldEndedThisTurn = false;
    bool m_changePending = false;

    // The shown document without the mark being drawn, kept between repaints of one gesture so that a
    // pen stroke repaints only its own line over it.
    struct Scene {
        QPixmap pixmap;
        quint64 revision = 0;
        Rect frame;
        Rect region;
        double scale = 0;
        qreal dpr = 0;
    };
    Scene m_scene;
    quint64 m_revision = 1;
    QPixmap m_backdrop;
    Rect m_backdropFrame;
    struct ScaledBase {
        QImage image;
        Rect region;
        double scale = 0;
        qreal dpr = 0;
    };
    ScaledBase m_scaledBase;
};

} // namespace lumenframe
