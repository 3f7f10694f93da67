#pragma once

// A thin upload bar: a sunken track, the cyan part filled up to the fraction (clamped to 0...1) with a
// soft glow, and a hairline border.

#include <QWidget>

namespace lumenframe {

class ProgressTrack : public QWidget {
    Q_OBJECT

public:
    static constexpr int trackHeight = 5;

    explicit ProgressTrack(QWidget *parent = nullptr);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    // The filled width for a track `width` wide.
    static double filledWidth(double width, double fraction);

    QSize sizeHint() const override { return QSize(100, trackHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};

} // namespace lumenframe
