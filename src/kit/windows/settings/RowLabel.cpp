/*
 * Builds the label of a settings row and keeps its size hint in step with its text. The
 * constructor makes one of two detail widgets, a wrapping label or an elided path line, and leaves
 * the other pointer null; the later methods choose by whether m_path is set. Text goes in through
 * setDetail, which also hides an empty second line.
 */
#include "windows/settings/RowLabel.h"

#include "theme/HUDTextLine.h"
#include "theme/Theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenframe {
namespace {

QLabel *line(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

RowLabel::RowLabel(const QString &title, const QString &detail, QWidget *parent, Detail kind) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_title = line(HUD::mono(13, QFont::Medium), HUD::text(), this);
    m_title->setText(title);
    column->addWidget(m_title);
    if (kind == Detail::path) {
        m_path = new HUDTextLine(HUD::mono(11, QFont::Normal), HUD::textTertiary(), Qt::ElideMiddle, this);
        column->addWidget(m_path);
    } else {
        m_detail = line(HUD::mono(11, QFont::Normal), HUD::textTertiary(), this);
        m_detail->setWordWrap(true);
        // Two line spacings and 2 spare: a spacing of 14 allows 30, which leaves no room for a
        // third line.
        m_detail->setMaximumHeight(2 * QFontMetrics(m_detail->font()).lineSpacing() + 2);
        column->addWidget(m_detail);
    }
    setDetail(detail);
}

QString RowLabel::title() const { return m_title->text(); }

QString RowLabel::detail() const { return m_path ? m_path->text() : m_detail->text(); }

QString RowLabel::shownDetail() const { return m_path ? m_path->shownText() : m_detail->text(); }

void RowLabel::setDetail(const QString &detail)
{
    QWidget *shown = m_path ? static_cast<QWidget *>(m_path) : m_detail;
    if (m_path)
        m_path->setText(detail);
    else
        m_detail->setText(detail);
    shown->setVisible(!detail.isEmpty());
    // sizeHint depends on the detail, so the parent layout has to ask for it again.
    updateGeometry();
}

QSize RowLabel::sizeHint() const
{
    // A wrapping label picks a width of its own, far narrower than the row: the detail would break
    // with room to spare beside it.
    int width = QFontMetrics(m_title->font()).horizontalAdvance(m_title->text());
    if (m_path)
        width = std::max(width, m_path->sizeHint().width());
    else if (!m_detail->text().isEmpty())
        width = std::max(width, QFontMetrics(m_detail->font()).horizontalAdvance(m_detail->text()));
    // One pixel spare, so that the longer line does not wrap at its own measured width: a title of
    // 90 and a detail of 240 ask for 241.
    width += 1;
    return {width, heightForWidth(width)};
}

} // namespace lumenframe
