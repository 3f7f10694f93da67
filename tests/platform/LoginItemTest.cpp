/*
 * Checks starting at login through an XDG autostart entry, a desktop file whose presence is the
 * whole state: registering writes it, the status is read back from it and unregistering deletes
 * it. The path may already hold something else, so a FIFO and a symbolic link are put there as
 * well.
 */
#include "LoginItem.h"

#include "FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenframe;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    // Must stay declared before `item`, whose initialiser calls entry() and so needs the folder to
    // exist already.
    QTemporaryDir dir;
    QString entry() const { return dir.filePath(QStringLiteral("autostart/lumenframe.desktop")); }
    XdgAutostartLoginItem item{entry(), QStringLiteral("/opt/Lumen frame/lumenframe")};
};

} // namespace

TEST_F(LoginItemTest, RegisterWritesAnEntryThatStartsTheProgram)
{
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // The autostart folder doesn't exist yet, so registering has to create it too.
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The program's path has a space in it; without the quotes the Exec line would be split into a
    // program and an argument.
    EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/Lumen frame/lumenframe\"\n"));
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

TEST_F(LoginItemTest, AFifoInPlaceOfTheEntryIsNeverWaitedOnAndIsReplaced)
{
    QDir().mkpath(dir.filePath(QStringLiteral("autostart")));
    const QByteArray fifo = QFile::encodeName(entry());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a careless
    // status() would hang the test; the watchdog turns that into a failure.
    test::FifoWatchdog watchdog(entry());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_FALSE(watchdog.finish()) << "reading the autostart entry waited on the FIFO";
    EXPECT_TRUE(QFileInfo(entry()).isFile());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    QFile::remove(entry());
    // The same obstacle again for unregisterItem(), which has to remove the FIFO, not just an
    // entry it wrote itself.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

TEST_F(LoginItemTest, AnEntryReachedThroughALinkCounts)
{
    QDir().mkpath(dir.filePath(QStringLiteral("autostart")));
    QFile real(dir.filePath(QStringLiteral("kept.desktop")));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write("[Desktop Entry]\nType=Application\nExec=lumenframe\n");
    real.close();
    ASSERT_TRUE(QFile::link(real.fileName(), entry()));
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
}
