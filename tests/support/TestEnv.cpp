/*
 * Carries settings from fixture files into the process environment, where fixtureValue() reads
 * them back, and provides the output folder, created on demand.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>

namespace lumenframe::test {

void loadFixtureEnvironment()
{
    const char *files = std::getenv("LUMENFRAME_TEST_ENV_FILES");
    if (!files) return;
    const QStringList paths = QString::fromLocal8Bit(files).split(u':', Qt::SkipEmptyParts);
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            const int eq = line.indexOf('=');
            // Skips lines without a key too: "=x" has its equals sign at 0.
            if (line.isEmpty() || line.startsWith('#') || eq <= 0) continue;
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c". A later file overrides
            // an earlier one.
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
        }
    }
}

QString fixtureValue(const char *name) { return qEnvironmentVariable(name); }

QString outputDir()
{
    const QString dir = QStringLiteral(LUMENFRAME_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

} // namespace lumenframe::test
