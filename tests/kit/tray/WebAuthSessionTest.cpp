// The browser part of a sign-in, offscreen, with a browser that always starts.
#include "FakeUrlOpener.h"

#include "account/WebAuthSession.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace lumenframe;

TEST(WebAuthSessionTest, TheCallbackStaysWithTheSessionAfterStartReturnsIt)
{
    test::FakeUrlOpener browser;
    WebAuthSession session(&browser, QStringLiteral("lumenframe"));
    const QUrl callback(QStringLiteral("lumenframe://oauth/callback?code=c1&state=s1"));
    std::optional<QUrl> returned;
    session.start(QUrl(QStringLiteral("https://127.0.0.1/authorize"))).then([&returned](const QUrl &url) {
        returned = url;
    });
    ASSERT_EQ(browser.opened.size(), 1);
    ASSERT_TRUE(session.offer(callback));
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.has_value(); }, 2000));
    EXPECT_EQ(*returned, callback);
    ASSERT_TRUE(session.callback().has_value());
    EXPECT_EQ(*session.callback(), callback) << "a second read sees the callback, not an emptied one";
}
