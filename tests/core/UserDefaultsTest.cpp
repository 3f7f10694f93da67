/*
 * Checks a settings store that answers from memory at once and writes its JSON file later, in the
 * background. The tests make changes through the store, wait with waitForWrites() or for the
 * shared work count to reach zero, then parse the file independently to see what reached the disk.
 * Others put a damaged, oversized, empty, linked or special file in place before the store is
 * constructed, because loading and moving aside have already happened when the constructor
 * returns. The fixture gives each test a temporary folder of its own, so no settings pass from one
 * test to the next.
 */
#include "UserDefaults.h"
#include "Wait.h"
#include "WorkInFlight.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FifoWatchdog.h"

#include <functional>

#include <sys/stat.h>

using namespace lumenframe;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Lumenframe/Lumenframe.json")); }

    // Replaces whatever the file held, since WriteOnly truncates. The bytes are on disk on return
    // because the QFile closes at the end of the scope. A failed ASSERT here leaves only this
    // helper; the calling test goes on.
    void writeFile(const QByteArray &bytes)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Lumenframe")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Gives an empty object when the file is missing, is not JSON or holds an array, so a check
    // that a key is absent also passes then. Checks on a value do fail, as a missing key reads as
    // undefined.
    QJsonObject fileObject() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(UserDefaultsTest, EveryChangeReachesTheFileInOrder)
{
    UserDefaults defaults(path());
    defaults.setBool(QStringLiteral("playSound"), false);
    // In this process at once; in the file once the writer has had its turn.
    EXPECT_EQ(defaults.object(QStringLiteral("playSound")), QVariant(false));
    defaults.waitForWrites();
    EXPECT_EQ(fileObject().value(QStringLiteral("playSound")), QJsonValue(false));
    defaults.setString(QStringLiteral("copyAfterUpload"), QStringLiteral("image"));
    defaults.waitForWrites();
    EXPECT_EQ(fileObject().value(QStringLiteral("copyAfterUpload")), QJsonValue(QStringLiteral("image")));
    defaults.remove(QStringLiteral("playSound"));
    defaults.waitForWrites();
    EXPECT_FALSE(fileObject().contains(QStringLiteral("playSound")));
    EXPECT_TRUE(defaults.lastWriteSucceeded());
}

// Changes faster than the disk: the file ends with the last of them, and a quit waits for it.
TEST_F(UserDefaultsTest, TheLastChangeWinsOnDiskAndHoldsTheQuitUntilWritten)
{
    UserDefaults defaults(path());
    for (int i = 1; i <= 300; ++i)
        defaults.set(QStringLiteral("n"), i);
    EXPECT_GT(WorkInFlight::shared().count(), 0) << "a quit now would not wait for the settings";
    // Waits on the process-wide count instead of waitForWrites(), so the test also shows that the
    // count falls back to zero once the writes are done.
    ASSERT_TRUE(test::waitUntil([] { return WorkInFlight::shared().count() == 0; }, 30000));
    EXPECT_EQ(fileObject().value(QStringLiteral("n")).toInt(), 300);
}

TEST_F(UserDefaultsTest, ValueTypesSurviveARestart)
{
    // The odd 123 milliseconds make the comparison after reopening fail if the file kept only
    // whole seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    {
        // The inner scope destroys this store before the next one opens the same file. There is no
        // waitForWrites() here, so the destructor must leave the changes on disk.
        UserDefaults defaults(path());
        defaults.setBool(QStringLiteral("b"), true);
        // Text that looks like a boolean must come back as a string, not as true.
        defaults.setString(QStringLiteral("s"), QStringLiteral("true"));
        defaults.set(QStringLiteral("i"), 42);
        defaults.set(QStringLiteral("d"), 2.5);
        // The length is given because the bytes contain a NUL, where the constructor would
        // otherwise stop: 7 bytes of text, the NUL and 0xff make 9. As 0xff is not valid UTF-8,
        // the data cannot go into JSON as plain text.
        defaults.setData(QStringLiteral("data"), QByteArray("{\"x\":1}\0\xff", 9));
        defaults.set(QStringLiteral("date"), date);
        defaults.set(QStringLiteral("dots.in.key"), QStringLiteral("kept"));
    }
    UserDefaults reopened(path());
    EXPECT_FALSE(reopened.wasDamaged());
    EXPECT_EQ(reopened.object(QStringLiteral("b")).typeId(), QMetaType::Bool);
    EXPECT_EQ(reopened.object(QStringLiteral("s")).typeId(), QMetaType::QString);
    EXPECT_EQ(reopened.object(QStringLiteral("i")).toLongLong(), 42);
    EXPECT_EQ(reopened.object(QStringLiteral("d")).toDouble(), 2.5);
    EXPECT_EQ(reopened.data(QStringLiteral("data")), QByteArray("{\"x\":1}\0\xff", 9));
    EXPECT_EQ(reopened.object(QStringLiteral("date")).toDateTime(), date);
    EXPECT_EQ(reopened.string(QStringLiteral("dots.in.key")), QStringLiteral("kept"));
    // Typed accessors see only their own type.
    EXPECT_EQ(reopened.string(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(reopened.data(QStringLiteral("s")), std::nullopt);
    EXPECT_FALSE(reopened.object(QStringLiteral("missing")).isValid());
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // An object cut off midway, valid JSON that is not an object, and bytes that are not JSON. The
    // .damaged file stays between passes, so the second and third also show that a newer damaged
    // file replaces an older one.
    for (const QByteArray &damaged : {QByteArray("{\"playSound\": fal"), QByteArray("[1, 2]"), QByteArray("\x89PNG")}) {
        writeFile(damaged);
        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.wasDamaged()) << damaged.constData();
        EXPECT_FALSE(defaults.object(QStringLiteral("playSound")).isValid());
        QFile aside(path() + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);

        defaults.setBool(QStringLiteral("playSound"), false);
        defaults.waitForWrites();
        EXPECT_TRUE(defaults.lastWriteSucceeded());
        EXPECT_EQ(fileObject().value(QStringLiteral("playSound")), QJsonValue(false));
        QFile::remove(path());
    }
}

namespace {

// What this process has read through read(2) and its kin so far.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    // rchar counts bytes returned by read calls even when they come from the page cache, so a file
    // written moments ago still shows up. For "rchar: 4096", mid(6) drops the label and trimmed()
    // the space, giving 4096.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// A file far larger than any the application writes is treated as damaged without being read: a
// 300 MB one would otherwise hold the launch for many seconds. One at the limit is still read.
TEST_F(UserDefaultsTest, ASettingsFileLargerThanAnyWeWriteIsMovedAsideUnread)
{
    constexpr qint64 limit = 8 * 1024 * 1024;
    const QByteArray settings = R"({"playSound": false})";
    const struct {
        const char *name;
        qint64 size;
        bool damaged;
    } cases[] = {
        {"300 MB", 300'000'000, true},
        {"one byte over the limit", limit + 1, true},
        {"at the limit", limit, false},
    };
    ASSERT_GE(bytesReadSoFar(), 0) << "no /proc/self/io";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(settings);
        // Spaces after the settings up to the size; the 300 MB one is all but its first bytes a hole,
        // which reads as zero bytes (not JSON) without taking the disk.
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
            // JSON allows trailing spaces, so both padded files still parse and only their size
            // can tell them apart. At the limit, 8388608 - 20 bytes of settings = 8388588 spaces
            // are added.
            if (c.size <= limit + 1)
                file.write(QByteArray(c.size - settings.size(), ' '));
            else
                ASSERT_TRUE(file.resize(c.size));
            ASSERT_EQ(file.size(), c.size);
        }
        const qint64 before = bytesReadSoFar();
        UserDefaults defaults(path());
        const qint64 read = bytesReadSoFar() - before;
        EXPECT_EQ(defaults.wasDamaged(), c.damaged);
        if (c.damaged) {
            // The margin leaves room for unrelated reads, including the counter's own text, yet
            // stays far below the 8 MiB that reading the smallest refused file would take.
            EXPECT_LT(read, 1024 * 1024) << "the file was read";
            EXPECT_FALSE(defaults.object(QStringLiteral("playSound")).isValid());
            EXPECT_EQ(QFileInfo(path() + QStringLiteral(".damaged")).size(), c.size);
            EXPECT_FALSE(QFileInfo::exists(path()));
        } else {
            EXPECT_EQ(defaults.object(QStringLiteral("playSound")), QVariant(false));
            EXPECT_EQ(QFileInfo(path()).size(), c.size);
        }
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".damaged"));
    }
}

// Zero bytes are not a valid JSON document either, so the store has to tell this case from a
// failed parse.
TEST_F(UserDefaultsTest, EmptyFileIsNotDamaged)
{
    writeFile("");
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.wasDamaged());
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".damaged")));
}

TEST(UserDefaultsFormat, WrappersThatDoNotDecodeStayPlainObjects)
{
    QSettings::SettingsMap map;
    ASSERT_TRUE(UserDefaultsFormat::parse(R"({"a":{"$data":"not base64!"},"b":{"$date":"yesterday"},"c":null})", map));
    EXPECT_EQ(map.value(QStringLiteral("a")).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(map.value(QStringLiteral("b")).typeId(), QMetaType::QVariantMap);
    // Passes whether the null left no entry or an invalid one, as value() returns an invalid
    // QVariant for both.
    EXPECT_FALSE(map.value(QStringLiteral("c")).isValid());
}

TEST(UserDefaults, StandardFileLivesInTheUsersConfigFolder)
{
    // Needs XDG_CONFIG_HOME set for the test run; unset, it reads as empty and the expected path
    // would start at the root.
    EXPECT_EQ(UserDefaults::standardFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Lumenframe/Lumenframe.json"));
}

// Opening a FIFO for reading normally blocks until a writer appears, so the store must recognise
// one, even behind a link, before it opens it.
TEST_F(UserDefaultsTest, SpecialFileInPlaceOfTheSettingsIsMovedAsideWithoutWaiting)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Lumenframe")));
    const QString target = dir.filePath(QStringLiteral("fifo-elsewhere"));
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0); }},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(target, path()));
         }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Set up before the store, because a blocked constructor would keep the test from reaching
        // any later line.
        test::FifoWatchdog watchdog(path());
        {
            UserDefaults defaults(path());
            EXPECT_TRUE(defaults.wasDamaged());
            EXPECT_FALSE(defaults.object(QStringLiteral("playSound")).isValid());
            defaults.setBool(QStringLiteral("playSound"), false);
            defaults.waitForWrites();
            EXPECT_TRUE(defaults.lastWriteSucceeded());
        }
        EXPECT_FALSE(watchdog.finish()) << "opening the settings waited on the FIFO";
        EXPECT_TRUE(QFileInfo(path()).isFile());
        EXPECT_EQ(fileObject().value(QStringLiteral("playSound")), QJsonValue(false));
        // exists() follows links and is false for one whose target is gone, so a link moved aside
        // is also accepted as a link.
        EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral(".damaged")) ||
                    QFileInfo(path() + QStringLiteral(".damaged")).isSymLink());
        QFile::remove(path());
        QFile::remove(target);
        // removeRecursively() clears the folder case and the remove() below it the FIFO or link;
        // each leaves the other's case alone.
        QDir(path() + QStringLiteral(".damaged")).removeRecursively();
        QFile::remove(path() + QStringLiteral(".damaged"));
    }
}

TEST_F(UserDefaultsTest, ASettingsFileReachedThroughALinkIsReadAndKept)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Lumenframe")));
    const QString real = dir.filePath(QStringLiteral("dotfiles.json"));
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"playSound": false})");
    file.close();
    ASSERT_TRUE(QFile::link(real, path()));
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.wasDamaged());
    EXPECT_EQ(defaults.object(QStringLiteral("playSound")), QVariant(false));
    // A change is written where the link leads; the link stays.
    defaults.setBool(QStringLiteral("playSound"), true);
    defaults.waitForWrites();
    // Saving by renaming a new file over this path would replace the link with a plain file. The
    // next check reads through the link, so it sees the target's content.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(fileObject().value(QStringLiteral("playSound")), QJsonValue(true));
}
