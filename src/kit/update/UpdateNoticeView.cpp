/*
 * Builds the card once from the model's notice and paints its panel. The constructor puts accent,
 * tone and texts into child widgets, so only the bracket colour is read from the model again at
 * paint time. Clicks reach the model's onDownload and onClose through a pointer that turns null
 * with the model, while enter and leave events go to onHover.
 */
#include "update/UpdateNoticeView.h"

#include "theme/Accessibility.h"
#include "theme/BracketCorners.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDLabel.h"
#include "theme/HUDSymbols.h"
#include "theme/HUDText.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "update/UpdateNoticeModel.h"
#include "windowbase/SmallViews.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

constexpr qreal detailSize = 10.5;
constexpr qreal reticleSize = 30;
constexpr qreal bracketLength = 9;
constexpr qreal bracketWidth = 1.5;

// The small "xmark" in the title row; its whole 18 × 18 frame takes the click.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(18, 18);
        setCursor(Qt::ArrowCursor);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // QRectF gives the exact middle (9, 9) of the 18 × 18 frame; QRect::center() would round
        // to (8, 8) and shift the cross.
        HUDSymbols::paint(painter, QStringLiteral("xmark"), QRectF(rect()).center(), 9, HUD::textTertiary(),
                          QFont::DemiBold);
    }
};

// One line of text cut after its last whole word that fits, with an ellipsis.
class DetailLine : public QWidget {
public:
    DetailLine(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        // Ignored lets the layout squeeze the line below its text's width; paintEvent cuts the
        // text to match, while the accessible name keeps it whole.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(m_text);
        setFixedHeight(int(std::ceil(HUDText::height(font()))));
    }

    // Hides QWidget::setFont, which isn't virtual, so call it through a DetailLine pointer: the
    // base version would leave the height fitted to the old font.
    void setFont(const QFont &font)
    {
        QWidget::setFont(font);
        setFixedHeight(int(std::ceil(HUDText::height(font))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        HUDText::draw(painter, rect(), HUDText::elided(m_text, font(), width()), font(), HUD::textSecondary(),
                      Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QString m_text;
};

} // namespace

UpdateNoticeView::UpdateNoticeView(UpdateNoticeModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Here width and height are the class constants 320 and 88, which hide QWidget's functions of
    // those names.
    setFixedSize(width, height);
    setAttribute(Qt::WA_Hover);
    const UpdateNotice &notice = model->notice();
    const QColor accent = notice.accent();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(12);

    auto *reticle = new ReticleMark(reticleSize, accent, this);
    // The margins leave 88 − 22 = 66 pixels of height, so 64 fits; the 30 pixel mark is centred in
    // this box, 7 from its sides and 17 from top and bottom.
    reticle->setFixedSize(44, 64);
    row->addWidget(reticle, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    row->addLayout(column, 1);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(7);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(new StatusDot(notice.tone(), this), 0, Qt::AlignVCenter);
    titleRow->addWidget(new HUDLabel(notice.title(), accent, 10.5, QFont::DemiBold, this), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addSpacing(4);
    m_close = new CloseButton(this);
    titleRow->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    // Equal stretches above and below centre the detail line in whatever height the title row and
    // the buttons, if there are some, leave.
    column->addStretch(1);
    auto *detail = new DetailLine(notice.detail(), this);
    detail->setFont(HUD::mono(detailSize, QFont::Normal));
    column->addWidget(detail);
    column->addStretch(1);

    if (notice.offersDownload()) {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->setContentsMargins(0, 0, 0, 0);
        m_download =
            new HUDButtonBody(QStringLiteral("Download"), HUDButtonStyle(HUDButtonStyle::Kind::primary, true), this);
        m_later =
            new HUDButtonBody(QStringLiteral("Later"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true), this);
        buttons->addWidget(m_download);
        buttons->addWidget(m_later);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }

    // The model may be gone by the time a click is delivered (a newer notice replaced this one).
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        // The handler is looked up at the click, so it can be set after the view is built; it must
        // hold a callable, since calling an empty std::function throws.
        if (m_model) m_model->onClose();
    });
    if (m_download)
        connect(m_download, &QAbstractButton::clicked, this, [this] {
            if (m_model) m_model->onDownload();
        });
    if (m_later)
        connect(m_later, &QAbstractButton::clicked, this, [this] {
            if (m_model) m_model->onClose();
        });
}

// Defined here because converting HUDButtonBody to QAbstractButton needs the full class, which the
// header only forward-declares.
QAbstractButton *UpdateNoticeView::downloadButton() const { return m_download; }

QAbstractButton *UpdateNoticeView::laterButton() const { return m_later; }

void UpdateNoticeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect();
    painter.fillRect(card, HUD::at(HUD::void_(), 0.96));
    painter.setPen(QPen(HUD::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 pixel pen is centred on its path, so the half pixel inset puts the border exactly on the
    // outermost row and column of pixels.
    painter.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));
    // The brackets sit on the card's edge, whole strokes inside the panel: a panel cannot draw beyond
    // its own bounds.
    const qreal inset = bracketWidth / 2;
    // With a 1.5 wide stroke the inset is 0.75, so the line covers 0 to 1.5 from the edge. Once
    // the model is gone, a repaint falls back to cyan.
    BracketCorners(bracketLength)
        .stroke(painter, card.adjusted(inset, inset, -inset, -inset),
                m_model ? m_model->notice().accent() : HUD::cyan(), bracketWidth);
}

void UpdateNoticeView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (onHover) onHover(true);
}

void UpdateNoticeView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (onHover) onHover(false);
}

} // namespace lumenframe
