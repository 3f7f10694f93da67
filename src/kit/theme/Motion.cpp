/*
 * Answers whether motion is reduced, and moves a number to its target over time. The pinned answer
 * comes before the desktop's setting, and animateTo() asks as it starts a move, so a change
 * affects the next move and not one already running. The animation's ticks and jumpTo() both end
 * in set(), which stores the value and announces it.
 */
#include "theme/Motion.h"

#include "theme/Theme.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace lumenframe {

namespace Motion {

namespace {

std::optional<bool> &pinned()
{
    static std::optional<bool> value;
    return value;
}

// The desktop's interface settings, or null when the schema or its key is not installed (creating
// settings of a missing schema aborts the process, so it is looked up first).
GSettings *interfaceSettings()
{
    // Looked up once per process; a null result is kept too, so a schema installed later goes
    // unnoticed until a restart.
    static GSettings *settings = []() -> GSettings * {
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema) return nullptr;
        // Reading a key the schema lacks would abort as well, so the key is checked before
        // settings are made.
        const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
        GSettings *result = hasKey ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
        g_settings_schema_unref(schema);
        return result;
    }();
    return settings;
}

} // namespace

bool reduced()
{
    if (pinned()) return *pinned();
    GSettings *settings = interfaceSettings();
    if (!settings) return false;
    return !g_settings_get_boolean(settings, "enable-animations");
}

void setOverride(std::optional<bool> value) { pinned() = value; }

} // namespace Motion

SpringValue::SpringValue(qreal initial, QObject *parent) : QObject(parent), m_value(initial), m_target(initial) {}

bool SpringValue::isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

void SpringValue::animateTo(qreal target)
{
    if (target == m_target && !isAnimating() && m_value == target) return;
    const auto spring = HUD::snappy(Motion::reduced());
    if (!spring) {
        jumpTo(target);
        return;
    }
    m_target = target;
    if (m_animation)
        m_animation->stop();
    else {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { set(v.toReal()); });
    }
    // A move redirected midway starts from where the value stands: stopped at 0.4 on its way to 1
    // and sent to 0, it runs from 0.4 to 0.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(spring->durationMs);
    m_animation->setEasingCurve(spring->curve);
    m_animation->start();
}

void SpringValue::jumpTo(qreal target)
{
    // Stopped first, or the next tick would overwrite the value set here.
    if (m_animation) m_animation->stop();
    m_target = target;
    set(target);
}

void SpringValue::set(qreal value)
{
    if (value == m_value) return;
    m_value = value;
    emit valueChanged(value);
}

} // namespace lumenframe
