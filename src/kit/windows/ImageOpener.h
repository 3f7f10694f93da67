#pragma once

// Turns image files into editors in the order they were asked for. Each file's header is read on the
// thread pool at once; its picture is decoded there as soon as the application's decode budget has
// room for it, taken in the same order, so that many or large files never decode past the budget and
// a later file never holds memory an earlier one waits for. Editors open, and failures show their
// alert, strictly in order: a file whose alert is up holds the files after it until it is dismissed,
// as a modal alert would, though never the decode budget: the files behind it wait outside its queue.
// While a file takes longer than a moment, a small notice says so.

#include "windows/OpenFailure.h"
#include "windows/OpenedImage.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QMessageBox;

namespace lumenframe {

class DecodeBudget;
class EditorWindowController;
class OpeningNotice;

class ImageOpener : public QObject {
    Q_OBJECT
public:
    // How long a file may take before the notice shows: opening a small file never flashes it.
    static constexpr int noticeDelayMs = 150;

    enum class Alerts {
        // Every file that fails shows its own alert in its place.
        each,
        // Files asked for in the same turn of the event loop share one alert after the last of them:
        // its reason for a single failure, else how many failed, with every reason in its details.
        together,
    };

    using OpenEditor = std::function<EditorWindowController *(const OpenedImage &)>;

    ImageOpener(OpenEditor openEditor, DecodeBudget &budget, QObject *parent = nullptr);
    ~ImageOpener() override;

    // Queues a file; the future gives its editor once it opened, or null when it failed (its alert is
    // then shown, or collected for the shared one).
    QFuture<EditorWindowController *> open(const QUrl &url, Alerts alerts);

    // Files asked for that have neither opened nor failed yet.
    qsizetype pending() const { return qsizetype(m_entries.size()); }
    // The alert the queue waits on, if any.
    QMessageBox *alert() const;
    OpeningNotice *notice() const;

private:
    struct Batch;
    struct Entry;

    void schedule();
    void advance();
    void startDecode(const std::shared_ptr<Entry> &entry);
    void deliver(const std::shared_ptr<Entry> &entry);
    void closeBatch(const std::shared_ptr<Batch> &batch);
    void standBack();
    void finishBatch(const std::shared_ptr<Batch> &batch);
    void updateNotice();

    OpenEditor m_openEditor;
    DecodeBudget &m_budget;
    std::deque<std::shared_ptr<Entry>> m_entries;
    std::shared_ptr<Batch> m_gathering;
    std::deque<std::shared_ptr<Batch>> m_alertsDue;
    QPointer<QMessageBox> m_alert;
    bool m_scheduled = false;
    QTimer m_noticeDelay;
    mutable QPointer<OpeningNotice> m_notice;
};

} // namespace lumenframe
