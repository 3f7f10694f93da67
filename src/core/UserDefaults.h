#pragma once

// The application's user defaults: one JSON file per user ($XDG_CONFIG_HOME/Lumenframe/Lumenframe.json)
// behind QSettings with a registered JSON format.
//
// JSON keeps the difference between a Boolean, a number and a text, so each key's reading rule can
// tell a mistyped value from a usable one. Values JSON has no type for are wrapped in a one-member
// object: bytes as {"$data": base64}, dates as {"$date": ISO 8601 in UTC with milliseconds}.
// Every change takes effect at once in this process and is written to disk on a writer thread of the
// store's own, in the order made (when changes come faster than the disk, the last one is what the
// file ends up holding); a quit waits for the writes (WorkInFlight). A file that cannot be read, one far larger
// than any the application writes (it is not read), or anything but a regular file in its place (a FIFO, a
// device), is moved aside (its name plus ".damaged") and the store starts empty, so a damaged file never
// stops the application and is never silently overwritten.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <thread>

namespace lumenframe {

class UserDefaults {
public:
    // A store over the given file.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The one store of the application, over the current user's file; created on first use.
    static UserDefaults &standard();
    // Where standard() keeps its file.
    static QString standardFilePath();
    // The QSettings format that reads and writes these files.
    static QSettings::Format jsonFormat();

    QString filePath() const;
    // Whether the file was damaged when the store was opened (it has then been moved aside).
    bool wasDamaged() const { return m_wasDamaged; }

    // The stored value as it is, or an invalid QVariant when the key is missing.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const;
    // The value only when it is stored as a text / as bytes.
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    // Each setter stores the value at once and hands the file's new contents to the writer thread.
    void set(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value) { set(key, value); }
    void setString(const QString &key, const QString &value) { set(key, value); }
    void setData(const QString &key, const QByteArray &value) { set(key, value); }
    void remove(const QString &key);

    // Whether the last write that ended reached the disk.
    bool lastWriteSucceeded() const;
    // Waits until every change made so far is written (or has failed). For tests and tools: the
    // application never waits for the disk on the interface thread.
    void waitForWrites() const;

private:
    struct Writer;

    void changed();

    QString m_filePath;
    QSettings::SettingsMap m_values;
    std::shared_ptr<Writer> m_writer;
    bool m_wasDamaged = false;
};

namespace UserDefaultsFormat {
// The file format on its own, for tests and tools: bytes to values and back. Parsing fails on anything
// but a JSON object.
bool parse(const QByteArray &bytes, QSettings::SettingsMap &out);
QByteArray serialize(const QSettings::SettingsMap &values);
} // namespace UserDefaultsFormat

} // namespace lumenframe
