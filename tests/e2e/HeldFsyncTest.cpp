// The held disk the quit tests stand on: once its flag file exists, each way a program flushes a file to
// disk waits in the hold; before that, each returns at once. dd flushes its output with the call named.

#include "Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString library = QStringLiteral(LUMENFRAME_HELD_FSYNC);

struct Flush {
    const char *call;
    const char *ddConversion;
};

class HeldFsync : public ::testing::TestWithParam<Flush> {
protected:
    // dd writing one block and flushing it through the preloaded library.
    void startFlush(QProcess &dd, const QString &flag)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), library);
        env.insert(QStringLiteral("LUMENFRAME_TEST_HOLD_FSYNC"), flag);
        dd.setProcessEnvironment(env);
        dd.start(QStringLiteral("dd"),
                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + dir.filePath(QStringLiteral("out")),
                  QStringLiteral("bs=4096"), QStringLiteral("count=1"),
                  QStringLiteral("conv=") + QLatin1String(GetParam().ddConversion), QStringLiteral("status=none")});
        ASSERT_TRUE(dd.waitForStarted());
    }

    QByteArray heldLine() const { return QByteArray("HeldFsync: ") + GetParam().call + " held"; }

    QTemporaryDir dir;
};

TEST_P(HeldFsync, TheFlushWaitsOnceTheFlagExists)
{
    const QString flag = dir.filePath(QStringLiteral("hold"));
    QFile flagFile(flag);
    ASSERT_TRUE(flagFile.open(QIODevice::WriteOnly));
    flagFile.close();
    QProcess dd;
    ASSERT_NO_FATAL_FAILURE(startFlush(dd, flag));
    QByteArray said;
    // Whichever comes first: the hold saying it began, or dd's end (the flush got through).
    lumenframe::test::waitUntil(
        [&] {
            said += dd.readAllStandardError();
            return said.contains(heldLine()) || dd.state() == QProcess::NotRunning;
        },
        60000);
    EXPECT_TRUE(said.contains(heldLine())) << said.constData();
    EXPECT_EQ(dd.state(), QProcess::Running) << "the flush got through the hold";
    dd.kill();
    dd.waitForFinished(10000);
}

TEST_P(HeldFsync, WithoutTheFlagTheFlushIsTheSystemsOwn)
{
    QProcess dd;
    ASSERT_NO_FATAL_FAILURE(startFlush(dd, dir.filePath(QStringLiteral("no-such-flag"))));
    ASSERT_TRUE(dd.waitForFinished(60000));
    EXPECT_EQ(dd.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dd.exitCode(), 0);
    EXPECT_FALSE(dd.readAllStandardError().contains("HeldFsync"));
    EXPECT_EQ(QFile(dir.filePath(QStringLiteral("out"))).size(), 4096);
}

INSTANTIATE_TEST_SUITE_P(Calls, HeldFsync, ::testing::Values(Flush{"fsync", "fsync"}, Flush{"fdatasync", "fdatasync"}),
                         [](const ::testing::TestParamInfo<Flush> &info) { return std::string(info.param.call); });

} // namespace
