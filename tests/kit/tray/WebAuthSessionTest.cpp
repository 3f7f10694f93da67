// The browser part of a sign-in, offscreen, with a browser that always starts.
#include "FakeUrlOpener.h"

#include "account/WebAuthSession.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace lumenframe;

// Starting the session opens the browser page and hands back a task. Offering the callback ends
// the wait, and the event loop then carries the URL to the continuation. The session keeps its own
// copy, so moving the URL out to the task's caller would fail the last check.
TEST(WebAuthSessionTest, TheCallbackStaysWithTheSessionAfterStartReturnsIt)
{
    // Declared before the session, which holds a pointer to it, so it is destroyed after the
    // session.
    test::FakeUrlOpener browser;
    WebAuthSession session(&browser, QStringLiteral("lumenframe"));
    const QUrl callback(QStringLiteral("lumenframe://oauth/callback?code=c1&state=s1"));
    std::optional<QUrl> returned;
    session.start(QUrl(QStringLiteral("https://127.0.0.1/authorize")), QStringLiteral("s1"))
        .then([&returned](const QUrl &url) { returned = url; });
    // No event loop has run yet, so the page has to be opened within the call to start itself.
    ASSERT_EQ(browser.opened.size(), 1);
    ASSERT_TRUE(session.offer(callback));
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.has_value(); }, 2000));
    EXPECT_EQ(*returned, callback);
    ASSERT_TRUE(session.callback().has_value());
    EXPECT_EQ(*session.callback(), callback) << "a second read sees the callback, not an emptied one";
}

// Any program can open a "lumenframe:" URL: only the one with the page's state ends the wait.
TEST(WebAuthSessionTest, OnlyTheCallbackWithThePagesStateIsTaken)
{
    // The session waits for the state "s 1", so "s%201" matches only once percent-decoded. When
    // state is repeated the first value decides: "other" then "s%201" is refused, the reverse is
    // taken. An error callback with the right state is taken too, since it also ends the sign-in.
    const struct {
        const char *callback;
        bool taken;
    } cases[] = {
        {"lumenframe://oauth/callback?code=forged&state=other", false},
        {"lumenframe://oauth/callback?code=forged", false},
        {"lumenframe://oauth/callback?code=forged&state", false},
        {"lumenframe://oauth/callback?code=forged&state=other&state=s%201", false},
        {"otherscheme://oauth/callback?code=c1&state=s%201", false},
        {"lumenframe://oauth/callback?error=access_denied&state=s%201", true},
        {"lumenframe://oauth/callback?code=c1&state=s%201&state=other", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callback);
        test::FakeUrlOpener browser;
        WebAuthSession session(&browser, QStringLiteral("lumenframe"));
        std::optional<QUrl> returned;
        session.start(QUrl(QStringLiteral("https://127.0.0.1/authorize")), QStringLiteral("s 1"))
            .then([&returned](const QUrl &url) { returned = url; });
        EXPECT_EQ(session.offer(QUrl(QString::fromLatin1(c.callback))), c.taken);
        EXPECT_EQ(session.isWaiting(), !c.taken);
        if (c.taken) continue;
        // The genuine callback that follows still ends the sign-in.
        const QUrl genuine(QStringLiteral("lumenframe://oauth/callback?code=c1&state=s%201"));
        // Offered to the same session as the refused URL, which must have left the wait and its
        // state untouched.
        EXPECT_TRUE(session.offer(genuine));
        ASSERT_TRUE(QTest::qWaitFor([&] { return returned.has_value(); }, 2000));
        EXPECT_EQ(*returned, genuine);
    }
}
