/*
 * Paints one capture as a card: thumbnail, optional link badge, a row with kind, time and day, and
 * a line with its dimensions and file size. Entering or leaving the widget drives m_hover towards
 * 1 or 0, and its value changes repaint the card with more or less glow. cellHeight() and
 * paintEvent() use the same constants and row heights, so a change to the layout has to be made in
 * both. Clicks and menu actions hand the record to the model, which carries them out.
 */
#include "windows/recent/RecentCell.h"

#include "theme/BracketCorners.h"
#include "theme/HUDChip.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/HUDSymbols.h"
#include "theme/Motion.h"
#include "theme/Theme.h"
#include "windows/recent/RecentModel.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace lumenframe {
namespace {

constexpr qreal rowSpacing = 8;
constexpr qreal timeSize = 11.5;
constexpr qreal labelSize = 10.5;
constexpr qreal imagePadding = 8;

// At least 16 high and rounded up to a whole number. The chip is measured with a fixed sample
// word, so the height doesn't depend on the record.
qreal infoRowHeight() { return std::ceil(std::max(HUDChip::measure(QStringLiteral("window")).height(), 16.0)); }
qreal detailRowHeight() { return std::ceil(HUDLabel::measure(QStringLiteral("0"), labelSize, QFont::Medium).height()); }

} // namespace

RecentCell::RecentCell(RecentModel *model, const CaptureRecord &record, QWidget *parent)
    : QWidget(parent), m_model(model), m_record(record), m_hover(new SpringValue(0, this))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(cellHeight());
    setAccessibleName(time(record.date) + QStringLiteral(" ") + detail(record));
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void RecentCell::setRecord(const CaptureRecord &record)
{
    // An equal record returns early, without a repaint. A changed one must also renew the
    // accessible name, which is built from the record and would otherwise go stale.
    if (record == m_record) return;
    m_record = record;
    setAccessibleName(time(record.date) + QStringLiteral(" ") + detail(record));
    update();
}

// The overhang counts twice, above and below the card. The two gaps lie between thumbnail and info
// row, and between info row and detail row.
int RecentCell::cellHeight()
{
    return int(
        std::ceil(2 * overhang + thumbnailHeight + rowSpacing + infoRowHeight() + rowSpacing + detailRowHeight()));
}

// The C locale keeps the format the same whatever the user's language is; the date is converted to
// local time first.
QString RecentCell::time(const QDateTime &date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("HH:mm:ss"));
}

QString RecentCell::day(const QDateTime &date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("dd MMM"));
}

// For example, 1920 by 1080 pixels and 1234567 bytes give “1920 × 1080 px · 1.2 MB” in an English
// locale.
QString RecentCell::detail(const CaptureRecord &record)
{
    // Decimal units, as a file manager shows a file's size.
    return QStringLiteral("%1 × %2 px · %3")
        .arg(record.pixelWidth)
        .arg(record.pixelHeight)
        .arg(QLocale().formattedDataSize(record.byteCount, 1, QLocale::DataSizeSIFormat));
}

QRectF RecentCell::cardRect() const { return QRectF(rect()).adjusted(overhang, overhang, -overhang, -overhang); }

QRectF RecentCell::thumbnailRect() const
{
    const QRectF card = cardRect();
    return QRectF(card.left(), card.top(), card.width(), thumbnailHeight);
}

QRectF RecentCell::badgeRect() const
{
    // This font must match the one paintEvent() uses for the badge, or the text won't fit the
    // measured box.
    const QFont font = HUD::tracked(HUD::mono(9, QFont::DemiBold), 1.1);
    const QSizeF text = HUDDraw::textSize(QStringLiteral("LINK"), font);
    // Across, this is a margin of 6, the symbol's 8.5, a gap of 4, the text and another 6, so a
    // text 30 wide gives 54.5.
    const QSizeF size(6 + 8.5 + 4 + text.width() + 6, std::max(8.5, text.height()) + 6);
    const QRectF block = thumbnailRect();
    return QRectF(block.right() - 6 - size.width(), block.top() + 6, size.width(), size.height());
}

void RecentCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal hover = m_hover->value();
    const QRectF block = thumbnailRect();

    // Drawn before the block's fill, which then covers the part of the glow inside the block.
    if (hover > 0) HUDDraw::glow(painter, block, 0, HUD::at(HUD::cyan(), 0.25 * hover), 12, overhang);
    painter.fillRect(block, HUD::sunken());
    if (const std::optional<QImage> image = m_model->thumbnail(m_record)) {
        const QRectF room = block.adjusted(imagePadding, imagePadding, -imagePadding, -imagePadding);
        QSizeF fitted = image->size();
        // This scales up as well as down: an image of 400 by 200 in a room of 200 by 120 becomes
        // 200 by 100, centred with 10 free above and below.
        fitted.scale(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, *image);
    }

    if (m_record.uploadedURL) {
        const QRectF badge = badgeRect();
        painter.fillRect(badge, HUD::at(HUD::void_(), 0.85));
        HUDDraw::strokeInside(painter, badge, 0, 1, HUD::at(HUD::cyan(), 0.55));
        const QPointF symbol(badge.left() + 6 + 8.5 / 2, badge.center().y());
        HUDSymbols::paint(painter, QStringLiteral("link"), symbol, 8.5, HUD::cyanText(), QFont::Bold);
        const QRectF text = badge.adjusted(6 + 8.5 + 4, 0, -6, 0);
        HUDDraw::text(painter, text, QStringLiteral("LINK"), HUD::tracked(HUD::mono(9, QFont::DemiBold), 1.1),
                      HUD::cyanText(), Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The border and the chip switch colour past the halfway point, while the glow and the
    // brackets fade with the value.
    const QColor border = hover > 0.5 ? HUD::at(HUD::cyan(), 0.6) : HUD::borderSubtle();
    HUDDraw::strokeInside(painter, block, 0, 1, border);
    if (hover > 0) {
        painter.save();
        painter.setOpacity(hover);
        BracketCorners(9).stroke(painter, block.adjusted(-4, -4, 4, 4), HUD::cyan(), 1.5);
        painter.restore();
    }

    const QString kind = CaptureRecord::rawValue(m_record.kind);
    const qreal infoTop = block.bottom() + rowSpacing;
    const qreal infoHeight = infoRowHeight();
    const QSizeF chip = HUDChip::measure(kind);
    const QRectF chipRect(block.left(), infoTop + (infoHeight - chip.height()) / 2, chip.width(), chip.height());
    HUDChip::paint(painter, chipRect, kind, hover > 0.5 ? HUD::cyan() : HUD::textSecondary());
    const QFont timeFont = HUD::mono(timeSize, QFont::Medium);
    const QString timeText = time(m_record.date);
    const qreal timeWidth = HUDDraw::textSize(timeText, timeFont).width();
    HUDDraw::text(painter, QRectF(chipRect.right() + 8, infoTop, timeWidth + 2, infoHeight), timeText, timeFont,
                  HUD::text(), Qt::AlignLeft | Qt::AlignVCenter);
    // With the chip ending at 50 and a time 60 wide, the time's box runs from 58 to 120 and the
    // day's box starts at 122. The day is right-aligned, so it ends at the block's edge.
    const qreal dayLeft = chipRect.right() + 8 + timeWidth + 4;
    HUDLabel::paint(painter, QRectF(dayLeft, infoTop, block.right() - dayLeft, infoHeight), day(m_record.date),
                    HUD::textTertiary(), labelSize, QFont::Medium, Qt::AlignRight | Qt::AlignVCenter);

    const qreal detailTop = infoTop + infoHeight + rowSpacing;
    HUDLabel::paint(painter, QRectF(block.left(), detailTop, block.width(), detailRowHeight()), detail(m_record),
                    HUD::textSecondary(), labelSize, QFont::Medium);
}

void RecentCell::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    m_hover->animateTo(1);
    if (m_record.uploadedURL) setToolTip(m_record.uploadedURL->toString());
}

void RecentCell::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_hover->animateTo(0);
}

void RecentCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the cell before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_model->open(m_record);
}

void RecentCell::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu();
    menu->popup(event->globalPos());
}

QMenu *RecentCell::makeMenu()
{
    auto *menu = new QMenu(this);
    // The menu is deleted when it closes; otherwise each right click would leave one more child on
    // the cell.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions capture this copy and the model, not the cell, so they act on the record the
    // menu was made for even if setRecord() changes the cell meanwhile.
    const CaptureRecord record = m_record;
    RecentModel *model = m_model;
    menu->addAction(QStringLiteral("Open in Editor"), model, [model, record] { model->open(record); });
    menu->addAction(QStringLiteral("Copy Image"), model, [model, record] { model->copyImage(record); });
    menu->addSeparator();
    if (record.uploadedURL) {
        menu->addAction(QStringLiteral("Copy Link"), model, [model, record] { model->copyLink(record); });
        menu->addAction(QStringLiteral("Copy Markdown"), model, [model, record] { model->copyMarkdown(record); });
        menu->addAction(QStringLiteral("Open on Cairnpost"), model, [model, record] { model->openLink(record); });
    } else {
        menu->addAction(QStringLiteral("Upload to Cairnpost"), model, [model, record] { model->upload(record); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Show in Files"), model, [model, record] { model->reveal(record); });
    menu->addSeparator();
    // Deleting is immediate: the card this menu belongs to goes away with it, on a later turn.
    menu->addAction(QStringLiteral("Delete"), model, [model, record] {
        QMetaObject::invokeMethod(
            model, [model, record] { model->remove(record); }, Qt::QueuedConnection);
    });
    return menu;
}

} // namespace lumenframe
