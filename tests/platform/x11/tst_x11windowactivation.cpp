// test-labels: x11
// The activation request as a window manager receives it: the test's own connection stands in for
// one (the test X server runs none) by selecting substructure redirection on the root window.
#include "platform/x11/X11WindowActivation.h"

#include <QCoreApplication>
#include <QTest>
#include <optional>

using namespace lumetra;

namespace {

// Takes the window manager's place on the root window; false when another client holds it.
bool actAsWindowManager(X11Connection &x)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(x.get(), x.root(), XCB_CW_EVENT_MASK, &mask);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(x.get(), cookie));
    return !error;
}

// The next _NET_ACTIVE_WINDOW request that reaches the root window.
std::optional<xcb_client_message_event_t> nextActivation(X11Connection &x)
{
    const xcb_atom_t activeWindow = x.atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
    const auto deadline = X11Clock::now() + std::chrono::seconds(10);
    while (xcb_generic_event_t *event = x.waitForEvent(deadline)) {
        const XcbReply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (message->type == activeWindow)
            return *message;
    }
    return std::nullopt;
}

} // namespace

class TestX11WindowActivation : public QObject {
    Q_OBJECT

    // The X server resets when its last client leaves; this one stays for the whole test.
    X11Connection m_display;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_display.isValid()); }

    void serverTimeMovesOn()
    {
        X11WindowActivator activator;
        QVERIFY(activator.isValid());
        const xcb_timestamp_t first = activator.serverTime();
        QVERIFY(first != XCB_CURRENT_TIME);
        QVERIFY(activator.serverTime() >= first);
    }

    void requestReachesTheWindowManager_data()
    {
        QTest::addColumn<qint64>("eventTime"); // -1: none
        QTest::newRow("time of a key press") << qint64(123456);
        QTest::newRow("no event time") << qint64(-1);
    }
    void requestReachesTheWindowManager()
    {
        QFETCH(qint64, eventTime);
        const std::optional<xcb_timestamp_t> userTime =
            eventTime < 0 ? std::nullopt : std::optional(xcb_timestamp_t(eventTime));
        X11Connection windowManager;
        QVERIFY(windowManager.isValid());
        if (!actAsWindowManager(windowManager))
            QSKIP("a window manager runs on this display");
        const xcb_window_t window = windowManager.createWindow(0);

        X11WindowActivator activator;
        const xcb_timestamp_t before = activator.serverTime();
        QVERIFY(activator.activate(window, userTime));

        const std::optional<xcb_client_message_event_t> request = nextActivation(windowManager);
        QVERIFY(request);
        QCOMPARE(request->window, window);
        QCOMPARE(request->format, uint8_t(32));
        QCOMPARE(request->data.data32[0],
                 userTime ? X11WindowActivator::sourceApplication : X11WindowActivator::sourcePager);
        if (userTime)
            QCOMPARE(request->data.data32[1], *userTime);
        else
            QVERIFY(request->data.data32[1] >= before && before != XCB_CURRENT_TIME);
        QCOMPARE(request->data.data32[2], uint32_t(XCB_WINDOW_NONE));
        windowManager.destroyWindow(window);
    }
};

QTEST_GUILESS_MAIN(TestX11WindowActivation)
#include "tst_x11windowactivation.moc"
