#include "windows/ImageOpener.h"

#include "DecodeBudget.h"
#include "windowbase/AlertQueue.h"
#include "windows/OpenAlert.h"
#include "windows/OpeningNotice.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPromise>

#include <optional>
#include <variant>

namespace lumenframe {

struct ImageOpener::Batch {
    qsizetype remaining = 0;
    bool closed = false;
    QList<OpenFailure> failures;
};

struct ImageOpener::Entry {
    QString path;
    QString name;
    std::shared_ptr<Batch> batch;
    std::optional<OpenedImage::Header> header;
    std::optional<OpenedImage> opened;
    std::optional<OpenFailure> failure;
    std::shared_ptr<DecodeBudget::Request> request;
    std::shared_ptr<DecodeBudget::Share> share;
    // Queued in the application's decode budget (and decoding once its share came).
    bool queued = false;
    // Counts the times it stood back for an alert: a decode started before is not its picture any more.
    int turn = 0;
    QPromise<EditorWindowController *> promise;

    bool resolved() const { return opened || failure; }
};

ImageOpener::ImageOpener(OpenEditor openEditor, DecodeBudget &budget, QObject *parent)
    : QObject(parent), m_openEditor(std::move(openEditor)), m_budget(budget)
{
    m_noticeDelay.setSingleShot(true);
    m_noticeDelay.setInterval(noticeDelayMs);
    connect(&m_noticeDelay, &QTimer::timeout, this, [this] {
        if (m_entries.empty() || m_alert) return;
        notice()->show();
        updateNotice();
    });
}

ImageOpener::~ImageOpener()
{
    for (const auto &entry : m_entries) {
        entry->promise.addResult(static_cast<EditorWindowController *>(nullptr));
        entry->promise.finish();
    }
    delete m_notice;
}

QMessageBox *ImageOpener::alert() const { return m_alert; }

OpeningNotice *ImageOpener::notice() const
{
    if (!m_notice) m_notice = new OpeningNotice;
    return m_notice;
}

namespace {

// A file URL whose path holds a character no path can hold (a NUL) names no file: the system would cut
// the path there and open another file than the one named.
bool isFileOnThisComputer(const QUrl &url) { return url.isLocalFile() && !url.toLocalFile().contains(QChar(u'\0')); }

} // namespace

QFuture<EditorWindowController *> ImageOpener::open(const QUrl &url)
{
    auto entry = std::make_shared<Entry>();
    const bool local = isFileOnThisComputer(url);
    entry->path = local ? url.toLocalFile() : url.toString();
    // A URL refused for a NUL in its path is named as it was written, the NUL still escaped.
    const bool nulInName = url.fileName().contains(QChar(u'\0'));
    entry->name = local                            ? QFileInfo(entry->path).fileName()
                  : url.isLocalFile() || nulInName ? url.fileName(QUrl::FullyEncoded)
                                                   : url.fileName();
    if (entry->name.isEmpty()) entry->name = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    entry->promise.start();
    QFuture<EditorWindowController *> future = entry->promise.future();

    if (m_gathering) {
        entry->batch = m_gathering;
    } else {
        // Every file asked for in this turn joins it.
        entry->batch = std::make_shared<Batch>();
        m_gathering = entry->batch;
        QTimer::singleShot(0, this, [this, batch = entry->batch] { closeBatch(batch); });
    }
    ++entry->batch->remaining;
    m_entries.push_back(entry);

    if (!local) {
        entry->failure = OpenFailure{OpenFailure::Problem::notLocal, entry->name, {}, {}, 0, 0};
    } else {
        const std::weak_ptr<Entry> weak = entry;
        m_budget.threads()
            .start([path = entry->path, limit = m_budget.capacity()] { return OpenedImage::probe(path, limit); })
            .then(this, [this, weak](const std::variant<OpenedImage::Header, OpenFailure> &probed) {
                const auto found = weak.lock();
                if (!found) return;
                if (const auto *failure = std::get_if<OpenFailure>(&probed))
                    found->failure = *failure;
                else
                    found->header = std::get<OpenedImage::Header>(probed);
                schedule();
            });
    }
    if (!m_noticeDelay.isActive() && !(m_notice && m_notice->isVisible())) m_noticeDelay.start();
    schedule();
    return future;
}

void ImageOpener::schedule()
{
    if (m_scheduled) return;
    m_scheduled = true;
    // On a later turn: never inside a caller's open(), a worker's report or an alert's close.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        advance();
    });
}

void ImageOpener::advance()
{
    // The files join the budget's one queue in the order they were asked for: one whose size is not
    // known yet keeps every later one back, so a later file can never hold what an earlier one needs.
    // Behind an alert they wait here instead (see standBack()).
    for (const auto &entry : m_entries) {
        if (m_alert) break;
        if (entry->resolved() || entry->queued) continue;
        if (!entry->header) break;
        entry->queued = true;
        const std::weak_ptr<Entry> weak = entry;
        // The entry holds the request: dropped with it, its place and its share go back.
        entry->request = m_budget.request(entry->header->bytes);
        const std::weak_ptr<DecodeBudget::Request> weakRequest = entry->request;
        entry->request->served().then(this, [this, weak, weakRequest] {
            const auto found = weak.lock();
            const auto request = weakRequest.lock();
            if (!found || !request || found->request != request || found->resolved()) return;
            found->share = request->take();
            found->request.reset();
            startDecode(found);
        });
    }

    if (!m_alert && !m_alertsDue.empty()) {
        const std::shared_ptr<Batch> due = m_alertsDue.front();
        m_alertsDue.pop_front();
        finishBatch(due);
    }
    while (!m_alert && !m_entries.empty() && m_entries.front()->resolved()) {
        const std::shared_ptr<Entry> entry = m_entries.front();
        m_entries.pop_front();
        deliver(entry);
    }
    updateNotice();
}

void ImageOpener::startDecode(const std::shared_ptr<Entry> &entry)
{
    const std::weak_ptr<Entry> weak = entry;
    // The share goes along: should the entry be dropped meanwhile, the memory still counts until the
    // decode ends.
    m_budget.threads().start([path = entry->path, header = *entry->header, share = entry->share] {
        return OpenedImage::read(path, header);
    }).then(this, [this, weak, turn = entry->turn](std::variant<OpenedImage, OpenFailure> read) {
        const auto found = weak.lock();
        if (!found || found->turn != turn) return;
        if (auto *failure = std::get_if<OpenFailure>(&read))
            found->failure = *failure;
        else
            found->opened = std::move(std::get<OpenedImage>(read));
        schedule();
    });
}

void ImageOpener::deliver(const std::shared_ptr<Entry> &entry)
{
    const std::shared_ptr<Batch> batch = entry->batch;
    --batch->remaining;
    EditorWindowController *editor = nullptr;
    if (entry->opened) {
        editor = m_openEditor(*entry->opened);
    } else if (entry->failure) {
        batch->failures.append(*entry->failure);
    }
    // The editor holds the picture now; the decode's memory goes back to the budget.
    entry->opened.reset();
    entry->share.reset();
    entry->promise.addResult(editor);
    entry->promise.finish();
    finishBatch(batch);
}

void ImageOpener::closeBatch(const std::shared_ptr<Batch> &batch)
{
    if (m_gathering == batch) m_gathering.reset();
    batch->closed = true;
    finishBatch(batch);
    schedule();
}

void ImageOpener::finishBatch(const std::shared_ptr<Batch> &batch)
{
    if (!batch->closed || batch->remaining > 0 || batch->failures.isEmpty()) return;
    if (m_alert) {
        // Its turn comes once the alert before it is dismissed.
        m_alertsDue.push_back(batch);
        return;
    }
    QMessageBox *alert = OpenAlert::make(batch->failures);
    batch->failures.clear();
    m_alert = alert;
    if (m_notice) m_notice->hide();
    standBack();
    waitForAlert(alert);
}

QCoro::Task<> ImageOpener::waitForAlert(QMessageBox *alert)
{
    const QPointer<ImageOpener> self(this);
    // The files after this one wait until it is dismissed, and while another alert is up before it.
    co_await AlertQueue::shared().present(alert);
    if (!self) co_return;
    m_alert = nullptr;
    schedule();
}

void ImageOpener::standBack()
{
    // A user may leave an alert up for as long as they like. The files behind it give back their place
    // in the decode budget's queue and whatever they decoded, so that no other decode in the
    // application waits for the alert; they are decoded again once it is dismissed.
    for (const auto &entry : m_entries) {
        if (entry->failure || !entry->queued) continue;
        entry->queued = false;
        ++entry->turn;
        entry->request.reset();
        entry->share.reset();
        entry->opened.reset();
    }
}

void ImageOpener::updateNotice()
{
    if (m_entries.empty() || m_alert) {
        m_noticeDelay.stop();
        if (m_notice) m_notice->hide();
        return;
    }
    if (m_notice && m_notice->isVisible()) {
        m_notice->setFile(m_entries.front()->name, qsizetype(m_entries.size()) - 1);
    } else if (!m_noticeDelay.isActive()) {
        m_noticeDelay.start();
    }
}

} // namespace lumenframe
