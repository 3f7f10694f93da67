#pragma once

#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;

namespace lumenframe {

class HUDLabel;
class RecentGrid;
class RecentModel;

// The recent-captures window's content: the header with the count and "Show in Files", a hairline,
// and the grid of cards, or the empty state when there are no captures.
class RecentView : public QWidget {
    Q_OBJECT
public:
    explicit RecentView(RecentModel *model, QWidget *parent = nullptr);

    RecentModel *model() const { return m_model; }
    RecentGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    bool showsEmptyState() const;
    QString countText() const;
    QAbstractButton *showFolderButton() const { return m_showFolder; }

private:
    void followRecords();

    RecentModel *m_model;
    HUDLabel *m_count;
    QAbstractButton *m_showFolder;
    QStackedWidget *m_body;
    QWidget *m_empty;
    QScrollArea *m_scroll;
    RecentGrid *m_grid;
};

} // namespace lumenframe
