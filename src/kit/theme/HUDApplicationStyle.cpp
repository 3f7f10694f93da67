/*
 * Gives the widgets that Qt builds itself the HUD's colours and fonts by wrapping the Fusion
 * style. install() is the entry point: it puts an instance on the running QApplication, then sets
 * the palette and the fonts for menus, dialogs and tooltips. From then on Qt calls the overrides
 * while it lays out and paints; they handle menu and tooltip panels, separators and two metrics,
 * and pass the rest to the base style. The style holds no state, so each colour is read from HUD
 * at the moment it is needed.
 */
#include "theme/HUDApplicationStyle.h"

#include "theme/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

namespace lumenframe {

namespace {

// Text of menus, dialogs and alerts; tooltips a step smaller, like the HUD's labels.
constexpr qreal textSize = 12;
constexpr qreal tipSize = 11;

void hairlineBox(QPainter *painter, const QRect &rect, const QColor &fill)
{
    // Qt shares this painter with the rest of the widget's painting, so the pen and brush set here
    // must not leak out.
    painter->save();
    painter->fillRect(rect, fill);
    painter->setPen(QPen(HUD::border(), 1));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width is taken off each side to keep the line
    // inside rect. For a box 100 wide at x = 0 the path runs from 0.5 to 99.5.
    painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

} // namespace

// Fusion draws every control from the palette alone, so the HUD's colours reach all of them.
HUDApplicationStyle::HUDApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette HUDApplicationStyle::hudPalette()
{
    QPalette p;
    // setColor without a group writes the active, inactive and disabled groups together.
    const auto all = [&p](QPalette::ColorRole role, const QColor &color) { p.setColor(role, color); };
    all(QPalette::Window, HUD::raised());
    all(QPalette::WindowText, HUD::text());
    all(QPalette::Base, HUD::sunken());
    all(QPalette::AlternateBase, HUD::void_());
    all(QPalette::ToolTipBase, HUD::raised());
    all(QPalette::ToolTipText, HUD::text());
    all(QPalette::PlaceholderText, HUD::textTertiary());
    all(QPalette::Text, HUD::text());
    all(QPalette::Button, HUD::raised());
    all(QPalette::ButtonText, HUD::text());
    all(QPalette::BrightText, HUD::text());
    all(QPalette::Light, HUD::border());
    all(QPalette::Midlight, HUD::border());
    all(QPalette::Mid, HUD::borderSubtle());
    all(QPalette::Dark, HUD::void_());
    all(QPalette::Shadow, HUD::void_());
    all(QPalette::Highlight, HUD::cyanSurface());
    all(QPalette::HighlightedText, HUD::cyanText());
    all(QPalette::Link, HUD::cyanText());
    all(QPalette::LinkVisited, HUD::cyanText());
    // Has to come after the calls above, which also filled the disabled group and would overwrite
    // these dimmer colours if they ran later.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText, QPalette::ToolTipText})
        p.setColor(QPalette::Disabled, role, HUD::textTertiary());
    p.setColor(QPalette::Disabled, QPalette::Highlight, HUD::border());
    return p;
}

void HUDApplicationStyle::install()
{
    // The cast gives null both when no application exists yet and when it is a QCoreApplication or
    // QGuiApplication, which have no widget style to set.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return;
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(new HUDApplicationStyle);
    QApplication::setPalette(hudPalette());
    // The HUD's own components set their fonts; these are the surfaces Qt builds by itself.
    const QFont text = HUD::mono(textSize, QFont::Normal);
    // A font set for a class name also reaches the classes derived from it and leaves other
    // widgets alone.
    for (const char *surface : {"QMenu", "QMenuBar", "QMessageBox", "QFileDialog", "QDialog"})
        QApplication::setFont(text, surface);
    // Tooltips keep a palette and font of their own, so the application-wide calls above are not
    // enough for them.
    QToolTip::setPalette(hudPalette());
    QToolTip::setFont(HUD::mono(tipSize, QFont::Normal));
}

// Replaces whatever palette comes in instead of adjusting it, so the result is the same as the one
// install() sets.
void HUDApplicationStyle::polish(QPalette &palette) { palette = hudPalette(); }

void HUDApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                        const QWidget *widget) const
{
    switch (element) {
    case PE_PanelMenu:
    case PE_FrameMenu:
        hairlineBox(painter, option->rect, HUD::raised());
        return;
    case PE_PanelTipLabel:
        hairlineBox(painter, option->rect, HUD::raised());
        return;
    case PE_PanelMenuBar:
        painter->fillRect(option->rect, HUD::raised());
        return;
    // Elements not named above keep Fusion's drawing, which takes its colours from the palette.
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void HUDApplicationStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    if (element == CE_MenuItem) {
        // The cast gives null if the option is of another type; such an item, like an ordinary
        // menu row, goes on to the base style below.
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator) {
            // A hairline, inset like the rows' text.
            const QRect r = option->rect;
            // For a row 200 wide starting at 0 the line covers x = 10 to 189, one pixel high at
            // the row's middle.
            painter->fillRect(QRect(r.left() + 10, r.center().y(), r.width() - 20, 1), HUD::border());
            return;
        }
    }
    // The part of the bar that no item covers gets the same fill as PE_PanelMenuBar, so no seam
    // shows beside the last item.
    if (element == CE_MenuBarEmptyArea) {
        painter->fillRect(option->rect, HUD::raised());
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int HUDApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Matches the one-pixel border that hairlineBox() draws; a smaller value would let the rows
    // cover it.
    if (metric == PM_MenuPanelWidth) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int HUDApplicationStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                   QStyleHintReturn *returnData) const
{
    // 255 is fully opaque, so nothing behind the tooltip shows through.
    if (hint == SH_ToolTipLabel_Opacity) return 255;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace lumenframe
