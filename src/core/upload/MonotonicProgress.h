#pragma once

#include "Uploader.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace lumenframe {

// Passes on only fractions above the last one passed on, clamped to 0...1, so a bar never runs
// backwards (a retried upload starts its body again) or past the end. Copies share their state.
class MonotonicProgress {
public:
    explicit MonotonicProgress(UploadProgress report) : m_state(std::make_shared<State>())
    {
        m_state->report = std::move(report);
    }

    void operator()(double fraction) const
    {
        if (!m_state->report || !(fraction == fraction)) // NaN never reaches the caller
            return;
        fraction = std::clamp(fraction, 0.0, 1.0);
        {
            std::lock_guard lock(m_state->mutex);
            if (fraction <= m_state->last) return;
            m_state->last = fraction;
        }
        m_state->report(fraction);
    }

private:
    struct State {
        UploadProgress report;
        std::mutex mutex;
        double last = -1.0;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lumenframe
