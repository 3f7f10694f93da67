/*
 * Installs a process-wide Qt message handler that appends messages to the live capture and then
 * passes them on. The handler is a static function, so it finds the capture through one shared
 * pointer, guarded by a mutex that readers take too. With a single pointer, two captures must not
 * overlap.
 */
#pragma once

// The log lines the process writes while a LogCapture lives, from any thread; they still reach the
// handler that was there before.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lumenframe::test {

class LogCapture {
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The old handler goes back first; a thread already inside handle() then either appends
        // before the pointer is cleared or finds it null.
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const
    {
        QMutexLocker lock(&mutex());
        return m_lines.join(QLatin1Char('\n'));
    }
    bool contains(const QString &part) const { return text().contains(part); }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Copied under the lock but called after it, so slow output does not block text() or other
        // logging threads.
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (LogCapture *capture = current()) {
                capture->m_lines.append(message);
                previous = capture->m_previous;
            }
        }
        if (previous) previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace lumenframe::test
