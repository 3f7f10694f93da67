#pragma once

// The look of everything Qt draws by itself: menus and menu bars, file dialogs, alerts, tooltips and
// the About box. Installed once for the whole application, so no surface falls back to a light
// default next to the HUD's own components.

#include <QProxyStyle>

namespace lumenframe {

class HUDApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    HUDApplicationStyle();

    // The interface's colours in Qt's palette roles.
    static QPalette hudPalette();
    // Sets this style, its palette and the interface face on the running application; does nothing
    // without a widget application.
    static void install();

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace lumenframe
