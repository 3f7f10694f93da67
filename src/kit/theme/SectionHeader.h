#pragma once

#include <QWidget>

namespace lumenframe {

// A section heading: the index in faint cyan, the title as a label, and a hairline to the end of the
// row.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal spacing = 8;

    SectionHeader(const QString &index, const QString &title, QWidget *parent = nullptr);

    QString index() const { return m_index; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_index;
    QString m_title;
};

} // namespace lumenframe
