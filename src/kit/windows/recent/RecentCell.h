#pragma once

#include "CaptureHistory.h"

#include <QDateTime>
#include <QWidget>

class QMenu;

namespace lumenframe {

class RecentModel;
class SpringValue;

// One card of the recent-captures grid: the thumbnail block (with the LINK badge of an uploaded
// capture), the kind chip with the capture's time and day, and the size line. A click opens the
// capture; the context menu offers everything else. The thumbnail is asked of the model when the card
// is painted, so only cards on screen load theirs.
class RecentCell : public QWidget {
    Q_OBJECT
public:
    // Room around the card for the hover brackets and glow.
    static constexpr int overhang = 8;
    static constexpr qreal thumbnailHeight = 132;

    RecentCell(RecentModel *model, const CaptureRecord &record, QWidget *parent = nullptr);

    const CaptureRecord &record() const { return m_record; }
    void setRecord(const CaptureRecord &record);
    bool isHovered() const { return m_hovered; }

    // The card's height for any width.
    static int cellHeight();
    // "HH:mm:ss" and "dd MMM" of a date in the current time zone, in the POSIX locale.
    static QString time(const QDateTime &date);
    static QString day(const QDateTime &date);
    // "2880 × 1800 px · 1.2 MB".
    static QString detail(const CaptureRecord &record);

    // The context menu of this card (the caller shows it; it deletes itself when closed).
    QMenu *makeMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QRectF cardRect() const;
    QRectF thumbnailRect() const;
    QRectF badgeRect() const;

    RecentModel *m_model;
    CaptureRecord m_record;
    bool m_hovered = false;
    SpringValue *m_hover;
};

} // namespace lumenframe
