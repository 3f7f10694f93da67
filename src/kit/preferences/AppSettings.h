#pragma once

// The one settings object of the application: every user setting, read once from the user defaults
// when it is created and written back at once whenever a setting changes, plus the hot-key bindings
// with their validation and the launch-at-login switch (the login item's state, never stored).

#include "Executor.h"
#include "Hotkeys.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace lumenframe {

class LoginItem;
class UserDefaults;

// What is put on the clipboard after an upload.
class UploadCopyFormat {
public:
    enum Value : int { link, markdown, image };

    constexpr UploadCopyFormat(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<UploadCopyFormat, 3> allCases;
    // Exact, case-sensitive match.
    static std::optional<UploadCopyFormat> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;

private:
    Value m_value;
};

inline constexpr std::array<UploadCopyFormat, 3> UploadCopyFormat::allCases{
    UploadCopyFormat::link, UploadCopyFormat::markdown, UploadCopyFormat::image};

class AppSettings : public QObject {
    Q_OBJECT

public:
    // Reads every setting from `defaults` (each key falls back to its own default when missing or
    // mistyped) and asks `loginItem` for the launch-at-login state, on a thread of its own (the answer
    // comes as launchAtLoginChanged). Never fails. Both must outlive the settings object.
    explicit AppSettings(UserDefaults &defaults, QObject *parent = nullptr);
    AppSettings(UserDefaults &defaults, LoginItem &loginItem, QObject *parent = nullptr);

    // The folder "Lumenframe" inside the user's Pictures folder.
    static QString defaultSaveFolder();

    UserDefaults &defaults() const { return m_defaults; }

    // An absolute folder path. An empty or relative path, read or set, becomes defaultSaveFolder(), so
    // captures never land in whatever the working directory happens to be.
    QString saveFolder() const { return m_saveFolder; }
    bool saveEveryCapture() const { return m_saveEveryCapture; }
    bool playSound() const { return m_playSound; }
    bool showEditorAfterCapture() const { return m_showEditorAfterCapture; }
    bool uploadAfterCapture() const { return m_uploadAfterCapture; }
    UploadCopyFormat copyAfterUpload() const { return m_copyAfterUpload; }
    bool uploadRecordings() const { return m_uploadRecordings; }
    bool recordMicrophone() const { return m_recordMicrophone; }
    // Always holds all five actions.
    const HotkeyMap &hotkeys() const { return m_hotkeys; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }

    // Each setter publishes the value (observers hear of it first), then writes it to the defaults.
    // Every assignment writes, also when the value did not change.
    void setSaveFolder(const QString &folder);
    void setSaveEveryCapture(bool on);
    void setPlaySound(bool on);
    void setShowEditorAfterCapture(bool on);
    void setUploadAfterCapture(bool on);
    void setCopyAfterUpload(UploadCopyFormat format);
    void setUploadRecordings(bool on);
    void setRecordMicrophone(bool on);

    // Publishes a new map without writing it (actions missing from it keep their default combination);
    // setCombo, setCombos and resetHotkeys are the way to change the stored bindings.
    void setHotkeys(const HotkeyMap &map);

    // The bound combination, else the action's default.
    KeyCombo combo(HotkeyAction action) const;
    // Why the combination cannot be bound to the action, or nothing.
    std::optional<QString> problem(const KeyCombo &combo, HotkeyAction action) const;
    // The problem with nothing changed, or nothing after binding and writing.
    std::optional<QString> setCombo(const KeyCombo &combo, HotkeyAction action);
    // Binds several actions at once, all or nothing.
    bool setCombos(const HotkeyMap &combos);
    void resetHotkeys();

    // Registers or removes the login item on the login item's thread (its entry is a file), then
    // publishes what the system reports, which may differ, and why. The task ends once both are out.
    QCoro::Task<> setLaunchAtLogin(bool on);

    // The stored form of a hot-key map: a compact JSON object from action raw values to entries.
    static QByteArray encodeHotkeys(const HotkeyMap &map);
    // The reading rule of the stored value: defaults for everything, then each usable entry.
    static HotkeyMap decodeHotkeys(const std::optional<QByteArray> &stored);

signals:
    void saveFolderChanged(const QString &folder);
    void saveEveryCaptureChanged(bool on);
    void playSoundChanged(bool on);
    void showEditorAfterCaptureChanged(bool on);
    void uploadAfterCaptureChanged(bool on);
    void copyAfterUploadChanged(lumenframe::UploadCopyFormat format);
    void uploadRecordingsChanged(bool on);
    void recordMicrophoneChanged(bool on);
    void hotkeysChanged(const lumenframe::HotkeyMap &map);
    void launchAtLoginChanged(bool on);
    void launchAtLoginErrorChanged(const std::optional<QString> &error);

private:
    struct BoolSetting;
    static const std::array<BoolSetting, 6> boolSettings;

    void setBoolSetting(const BoolSetting &setting, bool on);
    void publishHotkeys(const HotkeyMap &map);
    void persistHotkeys();
    static QString usableFolder(const QString &path);
    QCoro::Task<> readLaunchAtLogin();

    UserDefaults &m_defaults;
    LoginItem &m_loginItem;
    QString m_saveFolder;
    bool m_saveEveryCapture = true;
    bool m_playSound = true;
    bool m_showEditorAfterCapture = false;
    bool m_uploadAfterCapture = false;
    UploadCopyFormat m_copyAfterUpload = UploadCopyFormat::link;
    bool m_uploadRecordings = false;
    bool m_recordMicrophone = false;
    HotkeyMap m_hotkeys;
    bool m_launchAtLogin = false;
    std::optional<QString> m_launchAtLoginError;
    // Reads and writes the login item's entry, one step at a time in the order asked.
    Executor m_loginFiles{QStringLiteral("Lumenframe login item"), 1};
};

} // namespace lumenframe
