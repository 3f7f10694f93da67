#pragma once

// A segmented picker: one segment per option, side by side, the selected one lit in cyan.
// Options are QVariants (an enum, a string...), compared with ==; the selection is two-way: set it
// from the model, hear it change from the user.

#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace lumenframe {

class SpringValue;

class HUDSegmented : public QWidget {
    Q_OBJECT
public:
    using Title = std::function<QString(const QVariant &)>;

    static constexpr qreal minSegmentWidth = 78;
    static constexpr qreal segmentHeight = 26;
    static constexpr qreal radius = 2;

    HUDSegmented(const QVariantList &options, const QVariant &selection, Title title, QWidget *parent = nullptr);

    QVariantList options() const { return m_options; }
    QVariant selection() const { return m_selection; }
    // The model's side of the binding: shows `selection` (none lit when it is not an option).
    void setSelection(const QVariant &selection);
    // The position of the selected option, or -1.
    int selectedIndex() const;
    // Segment `index`'s rectangle in this widget.
    QRectF segmentRect(int index) const;
    // The text segment `index` shows, before it is set in capitals.
    QString title(int index) const;
    // What a click on segment `index` does: selects its option and tells the binding.
    void pick(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user picked an option (the binding's write side).
    void selectionChanged(const QVariant &selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    qreal segmentWidth(int index) const;
    void followSelection();

    QVariantList m_options;
    QVariant m_selection;
    Title m_title;
    std::vector<SpringValue *> m_lit;
    int m_pressed = -1;
};

} // namespace lumenframe
