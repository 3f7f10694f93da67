// Records the whole display into the file named on the command line until it is killed; says
// "recording" on its output once the recording runs.

#include "ScreenRecorder.h"
#include "Screens.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace lumenframe;

namespace {

QCoro::Task<> record(platform::ScreenRecorder &recorder, CreatedFile file)
{
    const QList<platform::Screen> screens = platform::screenSource().screens();
    co_await recorder.start(RecordingTarget{screens.value(0).displayID.value_or(0), std::nullopt}, file, false);
    std::puts("recording");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    platform::ScreenRecorder recorder;
    const CreatedFile file = CreatedFile::create(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, &app, [&] { record(recorder, file); });
    return app.exec();
}
