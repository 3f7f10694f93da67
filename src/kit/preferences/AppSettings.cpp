/*
 * Holds the user's settings in memory and mirrors them to the user defaults. The constructor loads
 * each value with a fallback; afterwards a setter updates the field, emits its signal and writes
 * the value. Hot keys pass through publishHotkeys and are stored by persistHotkeys, except in
 * setHotkeys, which only publishes. The login item is read and changed on an executor, and its
 * coroutines return to the object only if it still exists.
 */
#include "preferences/AppSettings.h"

#include "LoginItem.h"
#include "UserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

namespace lumenframe {

namespace {

// Names under which values are stored: after a rename, a value saved under the old name is no
// longer found.
const QString saveFolderKey = QStringLiteral("saveFolder");
const QString copyAfterUploadKey = QStringLiteral("copyAfterUpload");
const QString hotkeysKey = QStringLiteral("hotkeys");

// A stored Boolean. Numbers 0 and 1 count as well, as a Boolean written by other tools may be stored
// as a number; texts and everything else fall back.
std::optional<bool> asBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        // One comparison serves all the numeric types; 2 or 0.5 yields nothing, so the caller's
        // default applies.
        const double d = value.toDouble();
        if (d == 0 || d == 1) return d == 1;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// ---- UploadCopyFormat

std::optional<UploadCopyFormat> UploadCopyFormat::fromRawValue(const QString &raw)
{
    // Searches by rawValue, so reading and writing share one set of names.
    for (UploadCopyFormat format : allCases) {
        if (format.rawValue() == raw) return format;
    }
    return std::nullopt;
}

QString UploadCopyFormat::rawValue() const
{
    switch (m_value) {
    case link:
        return QStringLiteral("link");
    case markdown:
        return QStringLiteral("markdown");
    case image:
        return QStringLiteral("image");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString UploadCopyFormat::title() const
{
    switch (m_value) {
    case link:
        return QStringLiteral("Link");
    case markdown:
        return QStringLiteral("Markdown");
    case image:
        return QStringLiteral("Image");
    }
    return {};
}

// ---- AppSettings

struct AppSettings::BoolSetting {
    const char *key;
    // Pointers to members, applied with this->*, let one table drive both loading and changing the
    // settings.
    bool AppSettings::*field;
    bool defaultValue;
    void (AppSettings::*changed)(bool);
};

// One line per Boolean key: where it lives, its default and its change signal.
const std::array<AppSettings::BoolSetting, 6> AppSettings::boolSettings{{
    {"playSound", &AppSettings::m_playSound, true, &AppSettings::playSoundChanged},
    {"saveEveryCapture", &AppSettings::m_saveEveryCapture, true, &AppSettings::saveEveryCaptureChanged},
    {"showEditorAfterCapture", &AppSettings::m_showEditorAfterCapture, false,
     &AppSettings::showEditorAfterCaptureChanged},
    {"uploadAfterCapture", &AppSettings::m_uploadAfterCapture, false, &AppSettings::uploadAfterCaptureChanged},
    {"recordMicrophone", &AppSettings::m_recordMicrophone, false, &AppSettings::recordMicrophoneChanged},
    {"uploadRecordings", &AppSettings::m_uploadRecordings, false, &AppSettings::uploadRecordingsChanged},
}};

AppSettings::AppSettings(UserDefaults &defaults, QObject *parent) : AppSettings(defaults, LoginItem::mainApp(), parent)
{
}

AppSettings::AppSettings(UserDefaults &defaults, LoginItem &loginItem, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_loginItem(loginItem)
{
    // Loading fills the fields directly: no signal is emitted and nothing is written back.
    m_saveFolder = usableFolder(m_defaults.string(saveFolderKey).value_or(QString()));
    for (const BoolSetting &setting : boolSettings)
        this->*setting.field =
            asBool(m_defaults.object(QString::fromLatin1(setting.key))).value_or(setting.defaultValue);
    m_copyAfterUpload = UploadCopyFormat::fromRawValue(m_defaults.string(copyAfterUploadKey).value_or(QString()))
                            .value_or(UploadCopyFormat::link);
    m_hotkeys = decodeHotkeys(m_defaults.data(hotkeysKey));
    // The answer comes later; until then launchAtLogin() reports false.
    readLaunchAtLogin();
}

QCoro::Task<> AppSettings::readLaunchAtLogin()
{
    const QPointer<AppSettings> self(this);
    // The lambda captures the login item, not this, so the work does not depend on the settings
    // object.
    const LoginItem::Status status = co_await m_loginFiles.run([item = &m_loginItem] { return item->status(); });
    if (!self) co_return;
    m_launchAtLogin = status == LoginItem::Status::enabled;
    emit launchAtLoginChanged(m_launchAtLogin);
}

QString AppSettings::defaultSaveFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without an absolute Pictures path, the folder falls back to the one in the home directory.
    if (pictures.isEmpty() || QDir::isRelativePath(pictures)) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return QDir::cleanPath(pictures + QStringLiteral("/Lumenframe"));
}

// Every save folder, loaded or set, passes through here: "shots" becomes the default folder and
// "/data/a/../b/" becomes "/data/b".
QString AppSettings::usableFolder(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path)) return defaultSaveFolder();
    return QDir::cleanPath(path);
}

void AppSettings::setSaveFolder(const QString &folder)
{
    m_saveFolder = usableFolder(folder);
    emit saveFolderChanged(m_saveFolder);
    m_defaults.setString(saveFolderKey, m_saveFolder);
}

void AppSettings::setBoolSetting(const BoolSetting &setting, bool on)
{
    // Assigned before the signal, so a slot that calls the getter already sees the new value.
    this->*setting.field = on;
    emit(this->*setting.changed)(on);
    m_defaults.setBool(QString::fromLatin1(setting.key), on);
}

// The indexes follow the row order of boolSettings: moving a row there without adjusting these
// setters would make them change another setting.
void AppSettings::setPlaySound(bool on) { setBoolSetting(boolSettings[0], on); }
void AppSettings::setSaveEveryCapture(bool on) { setBoolSetting(boolSettings[1], on); }
void AppSettings::setShowEditorAfterCapture(bool on) { setBoolSetting(boolSettings[2], on); }
void AppSettings::setUploadAfterCapture(bool on) { setBoolSetting(boolSettings[3], on); }
void AppSettings::setRecordMicrophone(bool on) { setBoolSetting(boolSettings[4], on); }
void AppSettings::setUploadRecordings(bool on) { setBoolSetting(boolSettings[5], on); }

void AppSettings::setCopyAfterUpload(UploadCopyFormat format)
{
    m_copyAfterUpload = format;
    emit copyAfterUploadChanged(format);
    m_defaults.setString(copyAfterUploadKey, format.rawValue());
}

void AppSettings::setHotkeys(const HotkeyMap &map)
{
    // Starts from the defaults, not the current bindings, so an action missing from `map` loses
    // its custom combination.
    HotkeyMap complete = defaultHotkeyMap();
    for (const auto &[action, combo] : map)
        complete.insert_or_assign(action, combo);
    publishHotkeys(complete);
}

// After construction this is the one place that replaces m_hotkeys, so each change is announced.
void AppSettings::publishHotkeys(const HotkeyMap &map)
{
    m_hotkeys = map;
    emit hotkeysChanged(m_hotkeys);
}

KeyCombo AppSettings::combo(HotkeyAction action) const
{
    const auto it = m_hotkeys.find(action);
    return it != m_hotkeys.end() ? it->second : action.defaultCombo();
}

// The checks run in a fixed order and the first that fails gives the reason. The action's own
// binding is skipped, so setting the same combination again is allowed.
std::optional<QString> AppSettings::problem(const KeyCombo &combo, HotkeyAction action) const
{
    if (!combo.isValidGlobalShortcut()) return QStringLiteral("Use ⌘, ⌥ or ⌃ with a key");
    if (const auto reserved = combo.systemConflict()) return QStringLiteral("Taken by ") + *reserved;
    for (const auto &[other, bound] : m_hotkeys) {
        if (other != action && bound == combo) return QStringLiteral("Already used for ") + other.title();
    }
    return std::nullopt;
}

std::optional<QString> AppSettings::setCombo(const KeyCombo &combo, HotkeyAction action)
{
    if (auto reason = problem(combo, action)) return reason;
    HotkeyMap map = m_hotkeys;
    map.insert_or_assign(action, combo);
    publishHotkeys(map);
    persistHotkeys();
    return std::nullopt;
}

// Judges the merged result rather than each step, so two actions can swap combinations in one
// call, which setCombo would refuse at the first step. Current bindings not named in `combos` are
// checked too, and an unusable one makes the whole call fail.
bool AppSettings::setCombos(const HotkeyMap &combos)
{
    HotkeyMap merged = m_hotkeys;
    for (const auto &[action, combo] : combos)
        merged.insert_or_assign(action, combo);
    for (const auto &[action, combo] : merged) {
        if (!combo.isValidGlobalShortcut() || combo.systemConflict()) return false;
    }
    for (auto a = merged.begin(); a != merged.end(); ++a) {
        // Starts after `a`, so each pair is compared once and no binding with itself.
        for (auto b = std::next(a); b != merged.end(); ++b) {
            if (a->second == b->second) return false;
        }
    }
    publishHotkeys(merged);
    persistHotkeys();
    return true;
}

void AppSettings::resetHotkeys()
{
    publishHotkeys(defaultHotkeyMap());
    persistHotkeys();
}

// Writes m_hotkeys, so the new map must be published first.
void AppSettings::persistHotkeys() { m_defaults.setData(hotkeysKey, encodeHotkeys(m_hotkeys)); }

QByteArray AppSettings::encodeHotkeys(const HotkeyMap &map)
{
    QJsonObject object;
    for (const auto &[action, combo] : map)
        object.insert(action.rawValue(), combo.toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

HotkeyMap AppSettings::decodeHotkeys(const std::optional<QByteArray> &stored)
{
    HotkeyMap map = defaultHotkeyMap();
    if (!stored) return map;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*stored, &error);
    // Missing or unreadable data, or JSON that is not an object, leaves the defaults in place.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return map;

    // The whole value decodes or none of it does; only then are names and validity looked at.
    std::vector<std::pair<QString, KeyCombo>> decoded;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto combo = KeyCombo::fromJson(it.value());
        // `map` still holds only defaults here, so a single malformed entry discards the stored
        // value as a whole.
        if (!combo) return map;
        decoded.emplace_back(it.key(), *combo);
    }
    for (const auto &[name, combo] : decoded) {
        const auto action = HotkeyAction::fromRawValue(name);
        // An unknown action name or an invalid combination is skipped alone; the other entries
        // still apply.
        if (!action || !combo.isValidGlobalShortcut()) continue;
        map.insert_or_assign(*action, combo);
    }
    return map;
}

QCoro::Task<> AppSettings::setLaunchAtLogin(bool on)
{
    const QPointer<AppSettings> self(this);
    // The change and the status query run as one step, so the status is read right after this
    // change.
    const auto [error, status] = co_await m_loginFiles.run([item = &m_loginItem, on] {
        std::optional<QString> failure = on ? item->registerItem() : item->unregisterItem();
        return std::pair(failure, item->status());
    });
    if (!self) co_return;
    // An empty result clears an earlier error. Both fields are set before either signal goes out,
    // so a slot on one signal reads a matching pair.
    m_launchAtLoginError = error;
    m_launchAtLogin = status == LoginItem::Status::enabled;
    // Replaces whatever the registration returned, as the user has to act before the item takes
    // effect.
    if (on && status == LoginItem::Status::requiresApproval)
        m_launchAtLoginError = QStringLiteral("Allow Lumenframe in your desktop's startup applications");
    emit launchAtLoginErrorChanged(m_launchAtLoginError);
    emit launchAtLoginChanged(m_launchAtLogin);
}

} // namespace lumenframe
