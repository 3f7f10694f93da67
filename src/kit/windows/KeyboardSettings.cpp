/*
 * Walks a fixed, ordered list of desktop settings programs and launches one, falling through to
 * the next whenever a launch fails.
 */
#include "windows/KeyboardSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace lumenframe::KeyboardSettings {

const QList<Tool> &tools()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const QList<Tool> list{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_keys")}},
        {QStringLiteral("xfce4-keyboard-settings"), {}},
        {QStringLiteral("mate-keybinding-properties"), {}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("keyboard")}},
    };
    return list;
}

void open(const std::function<bool(const Tool &)> &start)
{
    const auto startInstalled = [](const Tool &tool) {
        const QString path = QStandardPaths::findExecutable(tool.program);
        return !path.isEmpty() && QProcess::startDetached(path, tool.arguments);
    };
    // With only systemsettings and cinnamon-settings installed, the first entry fails its lookup,
    // systemsettings starts with kcm_keys, and the return keeps cinnamon-settings from opening
    // too.
    for (const Tool &tool : tools())
        if (start ? start(tool) : startInstalled(tool)) return;
}

} // namespace lumenframe::KeyboardSettings
