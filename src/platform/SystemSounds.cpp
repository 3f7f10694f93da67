#include "SystemSounds.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThreadPool>

#include <canberra.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace lumenframe::platform::SystemSounds {

namespace {

// How long a sound server may take to accept us before we count it absent.
constexpr int serverTimeoutMs = 1000;

bool soundServerAnswers()
{
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Lumenframe");
    bool ready = false;
    // Asks the running server only: starting one on our behalf would leave a daemon behind.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const QDeadlineTimer deadline(serverTimeoutMs);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) ready = true;
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || deadline.hasExpired()) break;
            // Wakes at least every 50 ms to look at the deadline.
            pa_mainloop_prepare(loop, 50 * 1000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

bool hasSoundCard()
{
    // One line per card, each starting with its number; a machine without any reads "--- no soundcards ---"
    // or has no such file.
    QFile cards(QStringLiteral("/proc/asound/cards"));
    if (!cards.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : cards.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed.at(0) >= '0' && trimmed.at(0) <= '9') return true;
    }
    return false;
}

// One context for the whole run, made on first use; none when sounds have nowhere to go (libcanberra
// would then try ALSA's default device and print its failure on every sound).
ca_context *context()
{
    static ca_context *shared = []() -> ca_context * {
        if (!hasOutput()) return nullptr;
        ca_context *made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) return nullptr;
        ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Lumenframe", CA_PROP_APPLICATION_ID, "lumenframe",
                                nullptr);
        return made;
    }();
    return shared;
}

// Opening the sound system on first use can take a while: sounds are started on a thread of their own,
// one at a time, never on the caller's.
QThreadPool &soundThread()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

void playNow(Sound sound)
{
    ca_context *ctx = context();
    if (!ctx) return;
    const char *event = sound == Sound::tink ? "camera-shutter" : "complete";
    // Asynchronous: libcanberra plays on its own thread; a missing theme or device only fails silently.
    ca_context_play(ctx, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                    sound == Sound::tink ? "Capture taken" : "Upload finished", nullptr);
}

} // namespace

bool hasOutput() { return soundServerAnswers() || hasSoundCard(); }

void play(Sound sound)
{
    soundThread().start([sound] { playNow(sound); });
}

bool waitForPlayed(int timeoutMs) { return soundThread().waitForDone(timeoutMs); }

} // namespace lumenframe::platform::SystemSounds
