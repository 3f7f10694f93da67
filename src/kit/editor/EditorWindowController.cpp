#include "editor/EditorWindowController.h"

#include "Screens.h"
#include "editor/EditorModel.h"
#include "editor/EditorTopBar.h"
#include "editor/EditorView.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace lumenframe {

namespace {

// Without any screen the window is sized against a common laptop screen.
const QRectF noScreen(0, 0, 1440, 900);

QRectF visibleFrameUnderPointer()
{
    if (const auto screen = platform::screenSource().withMouse()) {
        if (QScreen *live = screen->qscreen()) return live->availableGeometry();
    }
    return noScreen;
}

} // namespace

QSizeF EditorWindowController::windowSize(QSize imagePixels, double pointScale, QSizeF visible)
{
    const double scale = pointScale > 0 ? pointScale : 1;
    const double wantedWidth = imagePixels.width() / scale + extraWidth;
    const double wantedHeight = imagePixels.height() / scale + extraHeight;
    return {std::min(screenShare * visible.width(), std::max(preferredWidth, wantedWidth)),
            std::min(screenShare * visible.height(), std::max(preferredHeight, wantedHeight))};
}

QRectF EditorWindowController::windowFrame(QSize imagePixels, double pointScale, const QRectF &visible)
{
    const QSizeF size = windowSize(imagePixels, pointScale, visible.size());
    return {visible.center().x() - size.width() / 2, visible.center().y() - size.height() / 2, size.width(),
            size.height()};
}

QString EditorWindowController::title(const EditorModel &model)
{
    return QStringLiteral("Lumenframe — ") + EditorTopBar::timeText(model.createdAt());
}

EditorWindowController::EditorWindowController(std::shared_ptr<EditorModel> model, const FillMenuBar &fillMenuBar,
                                               QObject *parent)
    : QObject(parent), m_model(std::move(model))
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(title(*m_model));
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, HUD::void_());
    window->setPalette(palette);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The desktop has no application menu bar: each editor window carries the main menu's commands.
    auto *bar = new QMenuBar(window);
    bar->setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: %2; }"
                                      "QMenuBar::item:selected { background: %3; }")
                           .arg(HUD::raised().name(), HUD::textSecondary().name(), HUD::border().name()));
    if (fillMenuBar) fillMenuBar(bar);
    layout->setMenuBar(bar);
    m_view = new EditorView(m_model, window);
    layout->addWidget(m_view);
    window->setFocusProxy(m_view);
    keepKeysWithTheEditor(bar);

    // The sizes are the editor's own; the menu bar comes on top of them, so the canvas keeps its room
    // (an image meant to show at 100 % is not resampled).
    const int barHeight = bar->sizeHint().height();
    window->setMinimumSize(int(minimumWidth), int(minimumHeight) + barHeight);
    const QRectF frame = windowFrame(m_model->image().size(), m_model->pointScale(), visibleFrameUnderPointer())
                             .adjusted(0, -barHeight / 2.0, 0, barHeight / 2.0);
    // Whole points; Qt raises a size below the minimum to it.
    window->setGeometry(QRectF(frame.topLeft(), frame.size()).toRect());
    window->installEventFilter(this);
}

EditorWindowController::~EditorWindowController()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

void EditorWindowController::keepKeysWithTheEditor(QMenuBar *bar)
{
    // A menu sent away with Escape leaves Qt's menu bar holding the keyboard to walk its titles: until a
    // second Escape every key, the commands' shortcuts included, went to the bar instead of the editor,
    // so Ctrl+S saved nothing. The keyboard goes back to where it was as soon as the menu closes.
    auto before = std::make_shared<QPointer<QWidget>>();
    for (QAction *title : bar->actions()) {
        QMenu *menu = title->menu();
        if (!menu) continue;
        connect(menu, &QMenu::aboutToShow, bar, [before] {
            if (QWidget *focus = QApplication::focusWidget(); focus && !qobject_cast<QMenuBar *>(focus))
                *before = focus;
        });
        connect(menu, &QMenu::aboutToHide, bar, [this, bar, before] {
            // The bar takes the keyboard after the menu has gone; the arrow keys open the next menu.
            QTimer::singleShot(0, bar, [this, bar, before] {
                if (!bar->hasFocus() || QApplication::activePopupWidget()) return;
                QWidget *target = *before && (*before)->window() == bar->window() ? before->data() : m_view;
                if (target) target->setFocus(Qt::OtherFocusReason);
            });
        });
    }
}

void EditorWindowController::present()
{
    if (!m_window) return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool EditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_closed) {
        m_closed = true;
        // The owner drops the controller on a later turn; a running upload carries on in the model.
        if (onClose) onClose(this);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumenframe
