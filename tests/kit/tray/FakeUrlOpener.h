#pragma once

// Records the addresses it is asked to open and answers as told, like a browser that starts or not.

#include "UrlOpener.h"

#include <QList>

namespace lumenframe::test {

class FakeUrlOpener : public UrlOpener {
public:
    bool opens = true;
    QList<QUrl> opened;

    void open(const QUrl &url, std::function<void(bool)> done) override
    {
        opened.append(url);
        if (done) done(opens);
    }
};

} // namespace lumenframe::test
