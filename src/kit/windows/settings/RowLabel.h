#pragma once

#include <QWidget>

class QLabel;

namespace lumenframe {

// The two-line label of a settings row: the title, and under it an optional detail of at most two
// lines.
class RowLabel : public QWidget {
    Q_OBJECT
public:
    explicit RowLabel(const QString &title, const QString &detail = {}, QWidget *parent = nullptr);

    QString title() const;
    QString detail() const;
    // An empty detail hides the second line.
    void setDetail(const QString &detail);

    // As wide as its longer line; narrower, the detail wraps.
    QSize sizeHint() const override;

private:
    QLabel *m_title;
    QLabel *m_detail;
};

} // namespace lumenframe
