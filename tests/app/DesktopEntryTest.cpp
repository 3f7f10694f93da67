/*
 * Checks the desktop entry in the build tree from two sides. One test reads the file and compares
 * single keys with the values expected for the built binary, the other runs an external validator
 * over the same path. Neither test writes the entry, so it has to be in the build tree before they
 * run.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString entryPath = QStringLiteral(LUMENFRAME_BUILD_DIR "/share/applications/lumenframe.desktop");

// Takes the first line that starts with the key and its equals sign, so "Exec" does not match
// "TryExec=". A missing key gives a null string, which fails the comparisons below.
QString value(const QByteArray &contents, const char *key)
{
    for (const QByteArray &line : contents.split('\n')) {
        if (line.startsWith(QByteArray(key) + '=')) return QString::fromUtf8(line.mid(int(qstrlen(key)) + 1));
    }
    return {};
}

} // namespace

TEST(DesktopEntry, HandsLumenframeUrlsAndImagesToTheBuiltBinary)
{
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entryPath.toStdString();
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n"));
    const QStringList types = value(contents, "MimeType").split(u';', Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/lumenframe")));
    EXPECT_TRUE(types.contains(QStringLiteral("image/png")));
    EXPECT_EQ(value(contents, "Exec"), QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe %U"));
    EXPECT_EQ(value(contents, "Type"), QStringLiteral("Application"));
}

TEST(DesktopEntry, PassesTheDesktopFileValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {entryPath});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QByteArray output = process.readAll();
    EXPECT_EQ(process.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("error")) << output.constData();
}
