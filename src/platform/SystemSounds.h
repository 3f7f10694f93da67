#pragma once

// The two sounds of the application, played through the desktop's sound theme (libcanberra). Silent
// where no sound system or theme is available; never fails.

namespace lumenframe::platform::SystemSounds {

enum class Sound {
    tink, // a capture was taken: the theme's "camera-shutter"
    pop,  // an upload finished: the theme's "complete"
};

void play(Sound sound);

// Whether sounds have somewhere to go: a sound server answers, or the machine has a sound card. Asked
// once per run, before the first sound; may take a moment.
bool hasOutput();

// Waits up to `timeoutMs` until every sound asked for has been handed to the sound system; true when
// it has.
bool waitForPlayed(int timeoutMs);

} // namespace lumenframe::platform::SystemSounds
