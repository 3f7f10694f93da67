#include "app/QuitSignals.h"

#include "app/QuitDeadline.h"
#include "app/QuitSequence.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "lumenframe.quit")

constexpr int quitSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> writeEnd{-1};
int readEnd = -1;
std::atomic<int> signalsSeen{0};

void onSignal(int)
{
    const int saved = errno;
    // Async-signal-safe only. A second signal, or one while the process already ends, ends it soon
    // whatever the interface thread is doing.
    if (signalsSeen.fetch_add(1) >= 1 || QuitDeadline::ending())
        QuitDeadline::endAfter(QuitDeadline::graceForASecondRequest, QuitDeadline::Meaning::endNow);
    const char byte = 1;
    // A full pipe already holds a request to quit.
    if (const int fd = writeEnd.load(); fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QuitSequence &quitting, QObject *parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuit, "No pipe for the quit signals: the default handling stays");
        return;
    }
    readEnd = ends[0];
    writeEnd.store(ends[1]);
    signalsSeen.store(0);
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [&quitting] {
        char bytes[16];
        ssize_t received = 0;
        for (ssize_t n; (n = ::read(readEnd, bytes, sizeof bytes)) > 0;)
            received += n;
        qCInfo(lcQuit, "Quitting on a signal");
        // Each signal is a request: two in quick succession (Ctrl+C pressed twice) end the wait too.
        for (ssize_t request = 0; request < std::min<ssize_t>(received, 2); ++request)
            quitting.requestForSession();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignalNumbers)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier) return;
    if (!m_keep) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (const int signal : quitSignalNumbers)
            ::sigaction(signal, &action, nullptr);
        // Nothing of this quit outlives it: an end a second signal armed goes with it.
        QuitDeadline::cancel();
    }
    delete m_notifier;
    const int fd = writeEnd.exchange(-1);
    ::close(fd);
    ::close(readEnd);
    readEnd = -1;
}

} // namespace lumenframe
