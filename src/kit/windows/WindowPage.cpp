#include "windows/WindowPage.h"

#include "theme/DotGrid.h"
#include "theme/Hairline.h"
#include "theme/Theme.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

// Dots every 18 points behind the whole page.
constexpr qreal dotSpacing = 18;
// The window manager draws the title bar above the page: nothing of the window sits in the header.
constexpr int headerLeading = 18;
constexpr int headerTrailing = 18;

// Keeps the backdrop as large as its page, behind everything else on it.
class BackdropFollower : public QObject {
public:
    BackdropFollower(QWidget *page, QWidget *backdrop) : QObject(backdrop), m_backdrop(backdrop)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) m_backdrop->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *m_backdrop;
};

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Content that moved under a still pointer gets no leave from Qt until the pointer next moves, so a
// control scrolled away would keep its hover look. Those no longer under the pointer are told it left;
// the next pointer move enters whatever is there now.
void leaveWhatScrolledAway(QWidget *content)
{
    if (!content) return;
    const QPoint pointer = QCursor::pos();
    for (QWidget *widget : content->findChildren<QWidget *>()) {
        if (!widget->testAttribute(Qt::WA_UnderMouse)) continue;
        if (widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(pointer))) continue;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace

WindowPage WindowPage::frame(QWidget *page, double dotOpacity, int headerHeight, int headerSpacing)
{
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, HUD::void_());
    page->setPalette(palette);
    auto *backdrop = new DotGrid(dotSpacing, HUD::at(HUD::gridDot(), dotOpacity), page);
    backdrop->setGeometry(page->rect());
    backdrop->lower();
    new BackdropFollower(page, backdrop);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *headerBox = new QWidget(page);
    headerBox->setFixedHeight(headerHeight);
    auto *header = new QHBoxLayout(headerBox);
    header->setContentsMargins(headerLeading, 0, headerTrailing, 0);
    header->setSpacing(headerSpacing);
    column->addWidget(headerBox);
    column->addWidget(hairline(Qt::Horizontal, page));
    return {header, column};
}

QScrollArea *WindowPage::scrollArea(QWidget *page)
{
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The platform's light scroll bar would be the one bright thing on the page.
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 3px 2px 3px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(rgba(HUD::border()), rgba(HUD::borderStrong())));
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, scroll,
                     [scroll] { leaveWhatScrolledAway(scroll->widget()); });
    return scroll;
}

void WindowPage::setScrollContent(QScrollArea *scroll, QWidget *content)
{
    scroll->setWidget(content);
    // The scroll area turns filling on for its widget, which would hide the dot grid.
    content->setAutoFillBackground(false);
}

} // namespace lumenframe
