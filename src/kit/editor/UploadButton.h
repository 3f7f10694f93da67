#pragma once

#include "editor/UploadState.h"
#include "theme/HUDButtonStyle.h"

namespace lumenframe {

// The editor's upload button: "Upload", "Uploading N%" with a progress fill, "Copy link" with a green
// bracket while the last upload is still the document, or "Retry upload".
class UploadButton : public HUDButtonBody {
    Q_OBJECT
public:
    static constexpr qreal minimumWidth = 118;
    // The least share of the button the progress fill covers, so a starting upload shows at once.
    static constexpr double minimumFill = 0.04;

    explicit UploadButton(QWidget *parent = nullptr);

    // `isCurrent`: the last upload was made from the document exactly as it now stands.
    void setState(const UploadState &state, bool isCurrent, bool available);
    const UploadState &state() const { return m_state; }

    static QString title(const UploadState &state, bool isCurrent);
    static QString symbolFor(const UploadState &state, bool isCurrent);
    static QString help(const UploadState &state, bool isCurrent, bool available);
    // "N percent" while uploading, else empty.
    static QString accessibilityValue(const UploadState &state);
    // The fraction of the button's width the fill covers while uploading.
    static double fill(double fraction) { return std::max(fraction, minimumFill); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UploadState m_state;
    bool m_current = false;
};

} // namespace lumenframe
