#include "UserDefaults.h"

#include "LocalFiles.h"
#include "WorkInFlight.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcDefaults, "lumenframe.defaults")

namespace {

const QString dataTag = QStringLiteral("$data");
const QString dateTag = QStringLiteral("$date");

QVariant fromJson(const QJsonValue &value);

QVariant fromJsonObject(const QJsonObject &object)
{
    if (object.size() == 1 && object.begin().value().isString()) {
        const QString text = object.begin().value().toString();
        if (object.begin().key() == dataTag) {
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Undecodable bytes stay a plain object: the reading rule for bytes then sees no bytes.
            if (decoded) return *decoded;
        } else if (object.begin().key() == dateTag) {
            const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (date.isValid()) return date;
        }
    }
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return map;
}

QVariant fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers come back as integers, so an integer written is an integer read.
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return QVariant::fromValue<qint64>(value.toInteger());
        return d;
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object:
        return fromJsonObject(value.toObject());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    return UserDefaultsFormat::parse(device.readAll(), map);
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray bytes = UserDefaultsFormat::serialize(map);
    return device.write(bytes) == bytes.size();
}

} // namespace

bool UserDefaultsFormat::parse(const QByteArray &bytes, QSettings::SettingsMap &out)
{
    // A new, empty file holds no settings yet.
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), fromJson(it.value()));
    return true;
}

QByteArray UserDefaultsFormat::serialize(const QSettings::SettingsMap &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QSettings::Format UserDefaults::jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumenframe/Lumenframe.json");
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults store(standardFilePath());
    return store;
}

namespace {

// The settings the application writes are a few kilobytes; the largest text it could store comes from
// the release feed, whose answer is cut at 4 MiB. A file larger than twice that was
// written by something else, and reading and parsing it would hold the launch for as long as it is long.
constexpr qint64 maxSettingsBytes = 8 * 1024 * 1024;

// The settings in the file, or none when it holds something other than settings. A FIFO, a device, a
// socket or a folder in its place counts as damaged without being read: opening a FIFO waits for a
// writer that may never come, and so would QSettings. So does a file too large to be ours, which is never
// read whole. A file that cannot be opened (no permission) is left alone and holds no settings.
std::optional<QSettings::SettingsMap> readSettings(const QString &filePath)
{
    QSettings::SettingsMap values;
    if (LocalFiles::isOtherThanRegularFile(filePath)) return std::nullopt;
    bool tooLarge = false;
    const auto bytes = LocalFiles::readRegularFileThroughLinks(filePath, maxSettingsBytes, &tooLarge);
    if (tooLarge) return std::nullopt;
    if (bytes && !UserDefaultsFormat::parse(*bytes, values)) return std::nullopt;
    return values;
}

} // namespace

// The file's contents go from the interface thread to this thread, which writes them in order. Only the
// newest contents not yet written are kept: an older one would be overwritten at once anyway.
struct UserDefaults::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::optional<QByteArray> pending;
    quint64 handed = 0;
    quint64 done = 0;
    bool stopping = false;
    bool lastOk = true;
    // Keeps a quit waiting while contents are pending or being written.
    WorkInFlight::Hold hold;
    std::thread thread;

    void run(const QString &path)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || stopping; });
            if (!pending) return;
            const QByteArray bytes = std::move(*pending);
            pending.reset();
            const quint64 number = handed;
            lock.unlock();
            const bool ok = write(path, bytes);
            lock.lock();
            done = number;
            lastOk = ok;
            WorkInFlight::Hold letGo;
            if (!pending) letGo = std::move(hold);
            written.notify_all();
            lock.unlock();
            // Let go outside the lock: the last hold announces itself to whoever waits for it.
            letGo.reset();
            lock.lock();
        }
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        // A store that could not keep its file writes nowhere.
        if (path == QLatin1String("/dev/null")) return true;
        QSaveFile file(path);
        // Written whole under another name and renamed into place, or not at all.
        file.setDirectWriteFallback(false);
        const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!ok) qCWarning(lcDefaults, "Could not write the settings file %s", qPrintable(path));
        return ok;
    }
};

UserDefaults::UserDefaults(const QString &filePath)
{
    QString storePath = filePath;
    std::optional<QSettings::SettingsMap> stored = readSettings(filePath);
    if (!stored) {
        m_wasDamaged = true;
        const QString aside = filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        // rename(2) itself: where it fails, QFile would copy, and so read a FIFO.
        if (::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(aside).constData()) == 0) {
            qCWarning(lcDefaults,
                      "The settings file %s could not be read; it was moved to %s and the "
                      "defaults are used.",
                      qPrintable(filePath), qPrintable(aside));
        } else if (QFile::remove(filePath)) {
            qCWarning(lcDefaults, "The settings file %s could not be read and was removed; the defaults are used.",
                      qPrintable(filePath));
        } else {
            qCWarning(lcDefaults, "The settings file %s could not be read; the defaults are used.",
                      qPrintable(filePath));
        }
        // What could be neither moved nor removed is never opened: the settings then last until quit.
        if (LocalFiles::isOtherThanRegularFile(filePath)) storePath = QStringLiteral("/dev/null");
    }
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_filePath = storePath;
    if (stored) m_values = std::move(*stored);
    m_writer = std::make_shared<Writer>();
    m_writer->thread = std::thread([writer = m_writer.get(), storePath] { writer->run(storePath); });
}

UserDefaults::~UserDefaults()
{
    {
        const std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
    }
    m_writer->wake.notify_all();
    // What is pending is written first.
    m_writer->thread.join();
}

QString UserDefaults::filePath() const { return m_filePath; }

QVariant UserDefaults::object(const QString &key) const { return m_values.value(key); }

bool UserDefaults::contains(const QString &key) const { return m_values.contains(key); }

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    changed();
}

void UserDefaults::remove(const QString &key)
{
    m_values.remove(key);
    changed();
}

void UserDefaults::changed()
{
    QByteArray bytes = UserDefaultsFormat::serialize(m_values);
    {
        const std::lock_guard lock(m_writer->mutex);
        m_writer->pending = std::move(bytes);
        ++m_writer->handed;
        if (!m_writer->hold) m_writer->hold = WorkInFlight::shared().hold();
    }
    m_writer->wake.notify_all();
}

bool UserDefaults::lastWriteSucceeded() const
{
    const std::lock_guard lock(m_writer->mutex);
    return m_writer->lastOk;
}

void UserDefaults::waitForWrites() const
{
    std::unique_lock lock(m_writer->mutex);
    m_writer->written.wait(lock, [this] { return m_writer->done == m_writer->handed; });
}

} // namespace lumenframe
