// The capture and upload sounds: heard through a running sound server, and quiet without one.
#include "SystemSounds.h"
#include "Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumenframe;
using namespace lumenframe::test;
namespace SystemSounds = lumenframe::platform::SystemSounds;

namespace {

// The sounds the server is playing now, one line each.
QByteArray playingSounds()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000)) {
        pactl.kill();
        // Reaps the killed process before the QProcess is destroyed.
        pactl.waitForFinished();
        return {};
    }
    return pactl.readAllStandardOutput().trimmed();
}

// Everything written to the process's standard error while `f` runs.
template <typename F> QByteArray standardErrorOf(F f)
{
    // Redirects the descriptor itself, so text that C libraries print is caught along with the
    // program's own. If no file can be opened, the text returned isn't empty and the caller's
    // comparison fails.
    QTemporaryFile file;
    if (!file.open()) return QByteArrayLiteral("<no temporary file>");
    // Text buffered earlier goes to the real standard error first; the second flush, before the
    // descriptor is restored, keeps the text from `f` in the file.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    f();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return file.readAll();
}

TEST(SystemSoundsWithServer, TheShutterSoundReachesTheServer)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
    ASSERT_TRUE(SystemSounds::hasOutput());
    // Silence at the start is what lets the sound seen below be taken for this one.
    EXPECT_EQ(playingSounds(), QByteArray());
    SystemSounds::play(SystemSounds::Sound::tink);
    EXPECT_TRUE(waitUntil([] { return !playingSounds().isEmpty(); }, 5000));
    ASSERT_TRUE(SystemSounds::waitForPlayed(5000));
}

TEST(SystemSoundsWithoutServer, SoundsAreQuietWhenNothingCanPlayThem)
{
    // Names a socket that doesn't exist, so no sound server can be reached even if one is running.
    qputenv("PULSE_SERVER", "unix:/nonexistent/lumenframe-test/pulse-native");
    if (QFile::exists(QStringLiteral("/proc/asound/cards")) && SystemSounds::hasOutput())
        GTEST_SKIP() << "this machine has a sound card";
    EXPECT_FALSE(SystemSounds::hasOutput());
    const QByteArray printed = standardErrorOf([] {
        SystemSounds::play(SystemSounds::Sound::tink);
        SystemSounds::play(SystemSounds::Sound::pop);
        // Must succeed with nothing to play, and inside the capture, so that late messages are
        // caught too.
        EXPECT_TRUE(SystemSounds::waitForPlayed(5000));
    });
    EXPECT_EQ(printed, QByteArray());
}

} // namespace
