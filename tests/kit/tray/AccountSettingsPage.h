#pragma once

// The Settings page showing an account, on settings of its own in a temporary folder, shown at the size
// a user first finds it.

#include "LoginItem.h"
#include "UserDefaults.h"
#include "account/AccountController.h"
#include "preferences/AppSettings.h"
#include "windows/ShortcutRecorder.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/SettingsView.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

namespace lumenframe::test {

// A login item that is never registered.
class NoLoginItem : public LoginItem {
public:
    Status status() const override { return Status::notRegistered; }
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};

struct AccountSettingsPage {
    explicit AccountSettingsPage(AccountController &account) : page(settings, account, recorder, true)
    {
        page.resize(640, 820);
        page.show();
    }

    // Whether a line of the account row shows whole inside the page's visible part.
    bool showsWhole(const QString &text) const
    {
        const auto *row = page.findChild<AccountRow *>();
        if (!row) return false;
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (label->text() != text || !label->isVisible()) continue;
            const QRect onPage(label->mapTo(page.scrollArea()->viewport(), QPoint()), label->size());
            return page.scrollArea()->viewport()->rect().contains(onPage) &&
                   label->width() >= label->sizeHint().width();
        }
        return false;
    }

    QTemporaryDir dir;
    UserDefaults defaults{QDir(dir.path()).filePath(QStringLiteral("Lumenframe.json"))};
    NoLoginItem login;
    AppSettings settings{defaults, login};
    ShortcutRecorder recorder{settings};
    SettingsView page;
};

} // namespace lumenframe::test
