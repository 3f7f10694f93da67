#pragma once

// Makes and owns the window of one editor: sized from the image and the screen under the pointer,
// titled with the capture's time, holding the editor's views and a menu bar with the main menu's
// commands. Tells its owner when the window closes; the owner releases the controller later, never
// inside the close.

#include "Geometry.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>

class QMenuBar;
class QWidget;

namespace lumenframe {

class EditorModel;
class EditorView;

class EditorWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumWidth = 820;
    static constexpr double minimumHeight = 520;
    // Room around the image for the rail (56) and the bars (50 + 28), and a margin of 96 each way.
    static constexpr double extraWidth = 56 + 96;
    static constexpr double extraHeight = 50 + 28 + 96;
    static constexpr double preferredWidth = 960;
    static constexpr double preferredHeight = 620;
    // At most this share of the visible screen.
    static constexpr double screenShare = 0.86;

    using FillMenuBar = std::function<void(QMenuBar *)>;

    // Builds the window on the screen under the pointer without showing it. `fillMenuBar` puts the
    // main menu's commands into the window's menu bar.
    explicit EditorWindowController(std::shared_ptr<EditorModel> model, const FillMenuBar &fillMenuBar = {},
                                    QObject *parent = nullptr);
    ~EditorWindowController() override;

    // The window's size in points: the image in points plus the editor's chrome, at least 960 × 620
    // and at most 86 % of the visible frame (the upper bound wins).
    static QSizeF windowSize(QSize imagePixels, double pointScale, QSizeF visible);
    // That size centred in the visible frame.
    static QRectF windowFrame(QSize imagePixels, double pointScale, const QRectF &visible);
    // "Lumenframe — HH:mm:ss".
    static QString title(const EditorModel &model);

    EditorModel &model() const { return *m_model; }
    std::shared_ptr<EditorModel> sharedModel() const { return m_model; }
    QWidget *window() const { return m_window; }
    EditorView *view() const { return m_view; }

    // Shows the window, raises it and gives it the keyboard.
    void present();

    // Called once when the window is about to close.
    std::function<void(EditorWindowController *)> onClose;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepKeysWithTheEditor(QMenuBar *bar);

    std::shared_ptr<EditorModel> m_model;
    QPointer<QWidget> m_window;
    EditorView *m_view;
    bool m_closed = false;
};

} // namespace lumenframe
