/*
 * Builds the page once, with a header above a stack of two pages, the empty state and the scrolled
 * grid, and afterwards only switches between them. Each change of the model's records updates the
 * count, picks the page and has the grid's height asked for again. The grid follows the same
 * signal by itself to keep its cards, so the view never handles single records.
 */
#include "windows/recent/RecentView.h"

#include "theme/BracketCorners.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/SectionHeader.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"
#include "windows/WindowPage.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

// The empty state's mark: corner brackets around a small glowing dot.
class EmptyMark : public QWidget {
public:
    // The extra 8 points leave 4 on each side of the 72-point frame, room for the brackets' stroke
    // and its antialiased edge.
    explicit EmptyMark(QWidget *parent) : QWidget(parent) { setFixedSize(72 + 8, 72 + 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(4, 4, 72, 72);
        BracketCorners(14).stroke(painter, frame, HUD::at(HUD::cyan(), 0.7), 1.5);
        // The frame's centre is (40, 40), so the dot spans 37.5 to 42.5 both ways; a radius of
        // half its size makes it a circle.
        const QRectF dot(frame.center().x() - 2.5, frame.center().y() - 2.5, 5, 5);
        HUDDraw::glow(painter, dot, 2.5, HUD::cyan(), 4);
        HUDDraw::fill(painter, dot, 2.5, HUD::cyan());
    }
};

QLabel *hintText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(HUD::mono(12, QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HUD::textTertiary());
    label->setPalette(palette);
    return label;
}

} // namespace

RecentView::RecentView(RecentModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    const WindowPage page = WindowPage::frame(this, 0.6, 50, 12);
    page.header->addWidget(new SectionHeader(QStringLiteral("02"), QStringLiteral("Recent captures"), this), 1);
    m_count = new HUDLabel(QString(), HUD::textTertiary(), 10.5, QFont::Medium, this);
    page.header->addWidget(m_count);
    auto *showFolder =
        new HUDButtonBody(QStringLiteral("Show in Files"), HUDButtonStyle(HUDButtonStyle::Kind::ghost, true), this);
    m_showFolder = showFolder;
    // With the model as context object the connection ends when the model goes, so the captured
    // pointer is not used after that.
    connect(showFolder, &QAbstractButton::clicked, model, [model] { model->showFolder(); });
    page.header->addWidget(showFolder);

    m_body = new QStackedWidget(this);
    page.column->addWidget(m_body, 1);

    m_empty = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(14);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new EmptyMark(m_empty), 0, Qt::AlignHCenter);
    emptyColumn->addWidget(
        new HUDLabel(QStringLiteral("No captures yet"), HUD::textSecondary(), 12, QFont::DemiBold, m_empty), 0,
        Qt::AlignHCenter);
    auto *hint = new QHBoxLayout;
    hint->setSpacing(6);
    hint->addStretch(1);
    hint->addWidget(hintText(QStringLiteral("Press"), m_empty));
    // Always the built-in shortcut, whatever the user bound.
    hint->addWidget(new ShortcutKeys(HotkeyAction(HotkeyAction::captureArea).defaultCombo(), m_empty));
    hint->addWidget(hintText(QStringLiteral("to capture an area"), m_empty));
    hint->addStretch(1);
    emptyColumn->addLayout(hint);
    emptyColumn->addStretch(1);
    m_body->addWidget(m_empty);

    m_scroll = WindowPage::scrollArea(m_body);
    m_grid = new RecentGrid(model);
    WindowPage::setScrollContent(m_scroll, m_grid);
    m_body->addWidget(m_scroll);

    // The grid made its own connection to this signal in its constructor. Slots run in the order
    // they were connected, so the cards are already in step with the records when followRecords
    // asks for the new height; connecting before the grid is created would reverse that.
    connect(model, &RecentModel::recordsChanged, this, &RecentView::followRecords);
    // The model may have filled its list before this view existed, so the first state is read
    // directly. Both pages must be in the stack by now, as setCurrentWidget accepts only a widget
    // it holds.
    followRecords();
}

bool RecentView::showsEmptyState() const { return m_body->currentWidget() == m_empty; }

QString RecentView::countText() const { return m_count->text(); }

void RecentView::followRecords()
{
    // Captures still being written are listed by the model too, so they count here: two records in
    // the store and one on its way read "3 stored".
    m_count->setText(QString::number(m_model->records().size()) + QStringLiteral(" stored"));
    m_body->setCurrentWidget(m_model->records().isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));
    // The grid's height follows its cards.
    m_grid->updateGeometry();
}

} // namespace lumenframe
