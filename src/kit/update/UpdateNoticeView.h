#pragma once

#include "update/UpdateNoticeModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lumenframe {

class HUDButtonBody;
class UpdateNoticeModel;

// The notice's card: the reticle in the notice's accent colour, the title row with its status dot and
// close button, the detail line and, for an available release, Download and Later. Tells `onHover`
// when the pointer enters or leaves it, so the notice does not close under the user's eyes.
class UpdateNoticeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;
    static constexpr int height = 88;

    explicit UpdateNoticeView(UpdateNoticeModel *model, QWidget *parent = nullptr);

    std::function<void(bool)> onHover;

    // For tests: the buttons (null when the notice has none) and the close button.
    QAbstractButton *downloadButton() const;
    QAbstractButton *laterButton() const;
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPointer<UpdateNoticeModel> m_model;
    QAbstractButton *m_close = nullptr;
    HUDButtonBody *m_download = nullptr;
    HUDButtonBody *m_later = nullptr;
};

} // namespace lumenframe
