/*
 * Keeps one card widget per listed record and places the cards by hand, without a QLayout. The
 * model's change signal leads to a sync that reuses, creates or drops cards and then lays them
 * out; a resize only lays them out again. The height calculation and the layout take their column
 * count from the same function, so the announced height fits the rows placed.
 */
#include "windows/recent/RecentGrid.h"

#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentModel.h"

#include <algorithm>

namespace lumenframe {

RecentGrid::RecentGrid(RecentModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(model, &RecentModel::recordsChanged, this, &RecentGrid::sync);
    connect(model, &RecentModel::thumbnailReady, this, [this](const QUuid &id) {
        // The card may have gone while its thumbnail was being decoded; value() then gives null.
        if (RecentCell *c = m_cells.value(id)) c->update();
    });
    sync();
}

int RecentGrid::columns(int width)
{
    const int inner = width - 2 * padding;
    // n columns need only n - 1 gaps, so one gap is added before dividing: a width of 900 leaves
    // 856 inside, and 874 / 214 gives 4 columns.
    return std::max(1, (inner + columnSpacing) / (minColumn + columnSpacing));
}

int RecentGrid::columnWidth(int width)
{
    const int inner = width - 2 * padding;
    const int n = columns(width);
    // At width 900 this is (856 - 54) / 4 = 200; layoutCells splits what the division drops
    // between the two sides.
    return std::max(1, std::min(maxColumn, (inner - columnSpacing * (n - 1)) / n));
}

QList<RecentCell *> RecentGrid::cells() const
{
    QList<RecentCell *> list;
    for (const QUuid &id : m_order)
        list << m_cells.value(id);
    return list;
}

int RecentGrid::heightForWidth(int width) const
{
    if (m_order.isEmpty()) return 2 * padding;
    const int n = columns(width);
    const int rows = int((m_order.size() + n - 1) / n);
    const int cellBody = RecentCell::cellHeight() - 2 * RecentCell::overhang;
    return 2 * padding + rows * cellBody + (rows - 1) * rowSpacing;
}

QSize RecentGrid::sizeHint() const { return {900, heightForWidth(900)}; }

void RecentGrid::sync()
{
    QHash<QUuid, RecentCell *> kept;
    m_order.clear();
    for (const CaptureRecord &record : m_model->records()) {
        // Taking each reused card out of m_cells leaves there only the cards whose records have
        // gone.
        RecentCell *c = m_cells.take(record.id);
        if (c)
            c->setRecord(record);
        else
            c = new RecentCell(m_model, record, this);
        kept.insert(record.id, c);
        m_order << record.id;
        c->show();
    }
    // Cards of records that went; one may be delivering the click that removed it.
    for (RecentCell *gone : std::as_const(m_cells))
        gone->deleteLater();
    m_cells = kept;
    updateGeometry();
    layoutCells();
}

void RecentGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void RecentGrid::layoutCells()
{
    const int n = columns(width());
    const int w = columnWidth(width());
    const int used = n * w + (n - 1) * columnSpacing;
    const int left = (width() - used) / 2;
    const int cellBody = RecentCell::cellHeight() - 2 * RecentCell::overhang;
    for (int i = 0; i < m_order.size(); ++i) {
        const int row = i / n;
        const int column = i % n;
        RecentCell *c = m_cells.value(m_order[i]);
        // The widget reaches past its card by the overhang on each side. Two neighbours' overhangs
        // take 16 of the 18 points between columns, so their widgets do not overlap.
        c->setGeometry(left + column * (w + columnSpacing) - RecentCell::overhang,
                       padding + row * (cellBody + rowSpacing) - RecentCell::overhang, w + 2 * RecentCell::overhang,
                       RecentCell::cellHeight());
    }
}

} // namespace lumenframe
