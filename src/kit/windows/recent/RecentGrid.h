#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

namespace lumenframe {

class RecentCell;
class RecentModel;

// The cards of the recent captures in adaptive columns: as many columns of at least 196 points with
// 18-point gaps as the width holds, sharing it up to 280 points each, centred; rows 22 points apart
// inside a 22-point margin. Cards are kept per record while their record stays.
class RecentGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 22;
    static constexpr int minColumn = 196;
    static constexpr int maxColumn = 280;
    static constexpr int columnSpacing = 18;
    static constexpr int rowSpacing = 22;

    explicit RecentGrid(RecentModel *model, QWidget *parent = nullptr);

    // Columns and their width for a grid of `width` points.
    static int columns(int width);
    static int columnWidth(int width);

    QList<RecentCell *> cells() const;
    RecentCell *cell(const QUuid &id) const { return m_cells.value(id); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void layoutCells();

    RecentModel *m_model;
    QHash<QUuid, RecentCell *> m_cells;
    QList<QUuid> m_order;
};

} // namespace lumenframe
