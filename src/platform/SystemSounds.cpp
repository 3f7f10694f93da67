#include "SystemSounds.h"

#include <QThreadPool>

#include <canberra.h>

namespace lumenframe::platform::SystemSounds {

namespace {

// One context for the whole run, made on first use; none when the sound system cannot be reached.
ca_context *context()
{
    static ca_context *shared = [] {
        ca_context *made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) return static_cast<ca_context *>(nullptr);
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

void play(Sound sound)
{
    soundThread().start([sound] { playNow(sound); });
}

} // namespace lumenframe::platform::SystemSounds
