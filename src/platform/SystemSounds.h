#pragma once

// The two sounds of the application, played through the desktop's sound theme (libcanberra). Silent
// where no sound system or theme is available; never fails.

namespace lumenframe::platform::SystemSounds {

enum class Sound {
    tink, // a capture was taken: the theme's "camera-shutter"
    pop,  // an upload finished: the theme's "complete"
};

void play(Sound sound);

} // namespace lumenframe::platform::SystemSounds
