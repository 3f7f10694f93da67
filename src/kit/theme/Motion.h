#pragma once

// Whether the user asked for reduced motion, and a value that follows its target with the interface
// spring (or at once when motion is reduced).

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <optional>

namespace lumenframe {

namespace Motion {

// Read afresh at every use: GNOME's "enable-animations" switched off means reduced motion. Without
// that setting motion stays on.
bool reduced();

// Pins the answer of reduced() (tests, previews); std::nullopt returns to the desktop's setting.
void setOverride(std::optional<bool> reduced);

} // namespace Motion

// A number that moves to its target along the interface spring; with reduced motion it jumps.
class SpringValue : public QObject {
    Q_OBJECT
public:
    explicit SpringValue(qreal initial = 0, QObject *parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isAnimating() const;

    void animateTo(qreal target);
    void jumpTo(qreal target);

signals:
    void valueChanged(qreal value);

private:
    void set(qreal value);

    qreal m_value;
    qreal m_target;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace lumenframe
