#pragma once

// Launch at login. On Linux desktops this is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/lumenframe.desktop; the entry counts as enabled while it exists and
// neither hides itself (Hidden=true) nor is switched off by the desktop (X-GNOME-Autostart-enabled=false).

#include <QString>

#include <optional>

namespace lumenframe {

class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Nothing on success, else the error's text for the user.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;

    // The application's own login item (the autostart entry of the running executable).
    static LoginItem &mainApp();
};

class XdgAutostartLoginItem : public LoginItem {
public:
    // `entryPath`: the autostart file; `executable`: the program the entry starts.
    XdgAutostartLoginItem(QString entryPath, QString executable);

    static QString defaultEntryPath();

    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    QString entryPath() const { return m_entryPath; }

private:
    QString m_entryPath;
    QString m_executable;
};

// Quotes a program path for the Exec key of a desktop entry.
QString desktopExecQuoted(const QString &program);

} // namespace lumenframe
