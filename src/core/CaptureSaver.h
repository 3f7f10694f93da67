#pragma once

// Saving captures into the user's save folder under dated names that never replace an existing file.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>

namespace lumenframe {
class Executor;
}

namespace lumenframe::CaptureSaver {

class Outcome {
public:
    // A failure without text; awaiting machinery needs it, saves never return it.
    Outcome() = default;
    static Outcome saved(QUrl url) { return Outcome(false, std::move(url), {}); }
    static Outcome failed(QString message) { return Outcome(true, {}, std::move(message)); }

    bool isSaved() const { return !m_failed; }
    // The file written, when saved.
    const QUrl &url() const { return m_url; }
    // The text for the user, when failed.
    const QString &message() const { return m_message; }

    friend bool operator==(const Outcome &, const Outcome &) = default;

private:
    Outcome(bool failed, QUrl url, QString message)
        : m_failed(failed), m_url(std::move(url)), m_message(std::move(message))
    {
    }
    bool m_failed = true;
    QUrl m_url;
    QString m_message;
};

// Creates the folder with its parents and writes the PNG there under saveName (current time zone),
// numbered when taken; first removes the temporary files a killed save left there. Any thread.
// Throws FileError.
QUrl save(const QByteArray &png, const QDateTime &date, const QUrl &folder);

// save() with its failure told as the user reads it. Any thread; never throws.
Outcome saveNow(const QByteArray &png, const QDateTime &date, const QUrl &folder);

// save() on `saving`; the caller only awaits the outcome, and a quit waits for it. Never throws.
QCoro::Task<Outcome> saveInBackground(Executor &saving, QByteArray png, QDateTime date, QUrl folder);

// Removes what saves killed part-way left in the save folder: the temporary files of captures and of
// recordings being finished that no living writer holds, and the hidden "<recording>.part" copies a
// recording's finish once made beside it. Leaves everything else. Any thread; never throws.
void removeLeftovers(const QUrl &folder);

// The one line shown to the user for a failed save into the folder.
QString describe(const std::exception &error, const QUrl &folder);

// The folder's path with a leading home folder shown as "~", without direction controls.
QString shownFolder(const QUrl &folder);

} // namespace lumenframe::CaptureSaver
