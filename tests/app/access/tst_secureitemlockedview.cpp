// test-labels: session-services
// The locked-item placeholder: its state machine as a table of scripts over a scripted request
// factory and a scripted owner, the view's shortcuts and phases offscreen, and the whole way through the
// clipboard model over a real unlock session with PAM (a private configuration) and the fake
// fingerprint daemon: the unlocked entry's preview appears, a refused password leaves it locked; its
// texts legible in a light and a dark palette, also when the palette came while it was disabled.
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SecureItemLockedState.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/KeyedTask.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/LegibleStyle.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"
#include "support/ScriptedCalls.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"
#include "support/TextContrast.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

using Method = ItemAuthenticationRequest::Method;
using Phase = SecureItemLockedState::Phase;
using Request = SecureItemLockedState::Request;

// The names feed both ScriptedOwner's labels and ScriptedRequests::summary, which keeps just the
// first letter, so the initials s, e and p must stay distinct: an embedded request with number 0
// reads "embedded0" in one and "E0" in the other.
QString methodName(Method method)
{
    switch (method) {
    case Method::system:
        return QStringLiteral("system");
    case Method::embedded:
        return QStringLiteral("embedded");
    case Method::password:
        // Leaves the switch for the return below it. With no default case, a compiler that checks
        // enum switches can point out a method added later.
        break;
    }
    return QStringLiteral("password");
}

// The words a script's "= phase" check is compared with; renaming one here means changing the rows
// in transitions_data.
QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::waitingForView:
        return QStringLiteral("waitingForView");
    case Phase::embedded:
        return QStringLiteral("embedded");
    case Phase::switchingToPassword:
        return QStringLiteral("switchingToPassword");
    case Phase::password:
        break;
    }
    return QStringLiteral("password");
}

// Makes requests without a context (nothing can evaluate them) whose abilities the test decides,
// and keeps every one it made, in order.
struct ScriptedRequests {
    // Read at the moment a request is made, so "reader off" in a script changes the abilities of
    // later requests and leaves those already handed out as they were.
    bool reader = true;
    // A request's position is its number in labels and summaries. Nothing is removed, so numbers
    // stay stable, and the shared pointers keep a request inspectable after the state has let go
    // of it.
    QList<Request> made;

    // The closure holds a pointer to this object, so it must stay in place for as long as the
    // state or view that calls the factory.
    SecureItemLockedState::RequestFactory factory()
    {
        return [this](Method method) {
            auto request = std::make_shared<ItemAuthenticationRequest>(method, nullptr);
            made.append(request);
            const bool fingerprint = method == Method::embedded && reader;
            // An embedded request made without a reader can't authenticate but is still recorded.
            // That is why scripts starting with "reader off ; shown" already count an E0 while the
            // state rests in idle.
            return SecureItemLockedState::MadeRequest{request, method == Method::password || fingerprint, fingerprint};
        };
    }
    // "e0 p1 …": the method's initial and the request's number, lower case once invalidated.
    QString summary() const
    {
        // Upper-casing leaves the digits alone. After "shown ; primary" the list holds an
        // invalidated embedded request and a live password one, giving "e0 P1".
        QStringList parts;
        for (int index = 0; index < made.size(); ++index) {
            QString part = methodName(made.at(index)->method()).left(1) + QString::number(index);
            parts.append(made.at(index)->isInvalidated() ? part : part.toUpper());
        }
        return parts.join(QLatin1Char(' '));
    }
};

// The owner: each unlock waits until the script answers it. Calls are labelled with the method and
// the request's number.
struct ScriptedOwner {
    // Must be the same object whose factory made the requests, because labels are numbered by
    // position in its list; an unknown request would be numbered -1.
    ScriptedRequests &requests;
    test::ScriptedCalls<std::optional<QString>> calls;

    SecureItemLockedState::OnUnlock onUnlock()
    {
        return [this](Request request) {
            // The request's number is not the call's number. After "reader off ; shown ; unlock"
            // the first call is labelled password2, as two embedded requests were made before it,
            // yet the script ends it with "answer 0".
            const QString label = methodName(request->method()) + QString::number(requests.made.indexOf(request));
            return calls.call(label);
        };
    }
    QString labels() const
    {
        // Labels appear in the order the calls came in, so "embedded0,password1" also proves that
        // the scan was started before the password was asked for.
        QStringList all;
        for (int index = 0; index < calls.count(); ++index)
            all.append(calls.label(index));
        return all.join(QLatin1Char(','));
    }
};

// Delivers what has been posted without waiting for anything further, so work queued by one step
// is done before the next looks at the state. Tests also use it before checking that nothing more
// has happened.
void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// Steps, separated by " ; ":
//   reader on|off, authenticating on|off, shown, ready (the current cue), ready <n> (request n),
//   primary, unlock, password (usePassword), leave, answer <n> <text>|- (ends call n)
//   = phase <name>, = calls <labels>|-, = requests <summary>, = error <text>|-, = enabled yes|no,
//   = cue yes|no, = prompt fingerprint|password, = title <text>
void run(const QStringList &steps)
{
    // Declaration order matters: the state is destroyed first, while the objects its two closures
    // point to still exist.
    ScriptedRequests requests;
    ScriptedOwner owner{requests, {}};
    SecureItemLockedState state(requests.factory());
    state.setOnUnlock(owner.onUnlock());
    for (const QString &step : steps) {
        // The first word is the verb, the second its argument, and the remainder is joined again
        // with spaces, so "= title Use Password…" compares against the full "Use Password…".
        const QStringList w = step.split(QLatin1Char(' '));
        const QString &verb = w.at(0);
        const QString rest = QStringList(w.mid(2)).join(QLatin1Char(' '));
        if (verb == "reader") {
            requests.reader = w.at(1) == "on";
        } else if (verb == "authenticating") {
            state.setAuthenticating(w.at(1) == "on");
        } else if (verb == "shown") {
            state.viewShown();
        } else if (verb == "ready") {
            // With a number, an older request is handed in, as a cue that has since been replaced
            // would do; without one, the state gets back its own current request.
            state.embeddedViewDidBecomeReady(w.size() > 1 ? requests.made.at(w.at(1).toInt()) : state.authentication());
        } else if (verb == "primary") {
            state.performPrimaryAction();
        } else if (verb == "unlock") {
            state.unlock();
        } else if (verb == "password") {
            state.usePassword();
        } else if (verb == "leave") {
            state.cancelAuthentication();
        } else if (verb == "answer") {
            const QString text = QStringList(w.mid(2)).join(QLatin1Char(' '));
            // "-" ends the call without an error text. Success and cancellation look alike in this
            // answer, so what follows depends on the phase: a scan rests in idle, a password tries
            // to bring the cue back.
            owner.calls.succeed(w.at(1).toInt(), text == "-" ? std::nullopt : std::optional(text));
        } else if (verb == "=") {
            // Besides the checks listed above there is "= task yes|no", which tells whether the
            // state still holds an unlock it started.
            const QString &what = w.at(1);
            if (what == "phase")
                QCOMPARE(phaseName(state.phase()), rest);
            else if (what == "calls")
                QCOMPARE(owner.labels(), rest == "-" ? QString() : rest);
            else if (what == "requests")
                QCOMPARE(requests.summary(), rest);
            else if (what == "error")
                QCOMPARE(state.error().value_or(QStringLiteral("-")), rest);
            else if (what == "enabled")
                QCOMPARE(state.buttonsEnabled(), rest == "yes");
            else if (what == "cue")
                QCOMPARE(state.showsEmbeddedAuthentication() && state.authentication() != nullptr, rest == "yes");
            else if (what == "prompt")
                QCOMPARE(state.prompt(),
                         rest == "fingerprint"
                             ? QStringLiteral("Use your fingerprint or your login password to view or edit this item.")
                             : QStringLiteral("Enter your login password to view or edit this item."));
            else if (what == "title")
                QCOMPARE(state.primaryTitle(), rest);
            else if (what == "task")
                QCOMPARE(state.hasUnlockTask(), rest == "yes");
            else
                QFAIL(qPrintable(QStringLiteral("unknown check: ") + step));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
        // Runs after each step, so an "answer" has resumed the waiting unlock before the following
        // check reads phase, error or requests.
        drain();
        if (QTest::currentTestFailed()) {
            qWarning("failed at step: %s", qPrintable(step));
            return;
        }
    }
}

// The separator includes its spaces, so a text in a script must not contain " ; ". Rows written as
// several adjacent literals are joined by the compiler, which is why each piece but the last ends
// in a space.
void lockedViewAddScript(const char *name, const QString &script)
{
    QTest::newRow(name) << script.split(QStringLiteral(" ; "), Qt::SkipEmptyParts);
}

// Resumes its coroutine once the panel's job was let go (the coordinator returns to idle after it).
struct JobEnd {
    // Turns null when the coordinator is destroyed, which await_ready counts as an ended job.
    QPointer<ClipboardStateCoordinator> coordinator;
    QMetaObject::Connection connection;

    // Skips the suspension when no job is held; otherwise the coroutine would wait for a phase
    // change that might not come.
    bool await_ready() const { return !coordinator || !coordinator->hasTask(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection = QObject::connect(coordinator.data(), &ClipboardStateCoordinator::phaseChanged, coordinator.data(),
                                      [this, waiting] {
                                          // The signal also reports steps within a running job;
                                          // while the task is held the coroutine keeps waiting.
                                          if (coordinator->hasTask())
                                              return;
                                          // Disconnects before resuming because this object lives
                                          // in the coroutine's frame, which may be gone once
                                          // resume returns. It also keeps a later phase change
                                          // from resuming the same handle twice.
                                          QObject::disconnect(connection);
                                          waiting.resume();
                                      });
    }
    void await_resume() const {}
};

// A secure history entry in a store on disk and the clipboard panel's model over it, its search
// settled on the entry and its secure preview refreshed in a keyed task as the panel does.
struct PanelOwner {
    // Members are built in this order and destroyed in reverse, and later ones use earlier ones:
    // the action handler needs the history, pools and telemetry, the model needs the handler and
    // session, and the preview task calls the model. Reordering them would hand out references to
    // objects not yet built.
    test::TemporaryHistory temporary{ClipboardStorage::disk};
    WorkerPools pools;
    QTemporaryDir folder;
    // Settings go to a file in a temporary folder, so a run neither reads nor changes the user's
    // own.
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<test::FakeTelemetryBackend>()};
    test::ItemActions handlerItems{temporary.history(), pools, telemetry};
    ItemActionHandler &handler = handlerItems.handler;
    CancellationSource lifetime;
    ClipboardModel model;
    // The very session the model was given, so a test can ask it directly whether the entry is
    // unlocked.
    ItemUnlockSession &session = handlerItems.session;
    // Its key is the model's current preview request. A test can therefore compare the key with
    // the model's request and check isRunning() to know that the refresh for that request has
    // finished.
    KeyedTask<SecurePreviewRequest> preview;
    QUuid id;

    // Returns before the search has finished, since its results are loaded on the data pool; tests
    // wait for settled() before they touch the model.
    PanelOwner()
        : model({}, temporary.history(), handler, handlerItems.library, handlerItems.session,
                new ClipboardStateCoordinator,
                new ClipboardSearchModel(
                    ClipboardDataSource::history,
                    loadResultsClosure(ClipboardDataSource::history, temporary.history(), &pools.data),
                    loadDetailsClosure(temporary.history(), &pools.data), telemetry, lifetime.token()),
                pools, telemetry, lifetime.token()),
          preview(lifetime.token(), std::bind_front(&ClipboardModel::refreshSecurePreview, &model))
    {
        const std::shared_ptr<ClipboardHistory> history = temporary.history();
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("Door code");
        record.date = QDateTime::currentDateTimeUtc().addSecs(-60);
        record.capturedAt = record.date;
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = true;
        // The text "4711" is what the fingerprint test expects to find in the unlocked preview.
        const ClipboardEntry entry{record, {ClipboardItem::fromText(QStringLiteral("4711"))}};
        // Saved on another thread and waited for, so the entry is in the store before the search
        // is loaded. The id kept is the one the store gave back, which settled() and the session
        // checks then look for.
        id = test::offGuiThread([&] { return history->store()->history().saveHistoryEntry(entry); }).id();
        session.beginPresentation(ItemUnlockSession::Presentation::clipboard);
        // Connected before the search is loaded, so the first change of the request already
        // reaches the keyed task.
        QObject::connect(&model, &ClipboardModel::securePreviewChanged, &model,
                         [this] { preview.setKey(model.securePreviewRequest()); });
        model.search()->reload(false);
    }

    // The search settled on the entry.
    bool settled() const
    {
        // The request's id is optional: with nothing selected it is empty, compares unequal to the
        // entry's id and the answer is false.
        const SecurePreviewRequest request = model.securePreviewRequest();
        return request.id == id && request.source == ClipboardDataSource::history;
    }

    // As the detail pane does: the pipeline's "unlock" of the selected entry with the view's
    // request, awaited to the end of the panel's job, answering the model's unlock error.
    static QCoro::Task<std::optional<QString>> unlock(QPointer<ClipboardModel> model, Request request)
    {
        // Started before JobEnd is awaited, because JobEnd looks at whether the coordinator holds
        // a task. If the action starts no job, the wait ends at once and the model's current error
        // is the answer.
        model->performAction(ClipboardItemAction::unlock, 0, false, request);
        JobEnd end{model->coordinator(), {}};
        co_await end;
        // The model may have been destroyed during the wait. There is then no error to report, and
        // reading it would go through a null pointer.
        if (!model)
            co_return std::nullopt;
        co_return model->unlockError();
    }

    // Binds a guarded pointer to the model instead of this object, so the coroutine can notice
    // that the model has gone.
    SecureItemLockedState::OnUnlock onUnlock() { return std::bind_front(&PanelOwner::unlock, QPointer(&model)); }
};

} // namespace

// The PAM configuration and the fake daemon are shared by all the tests; requests, owners and
// views are built anew inside each one. The early tests answer unlocks by script, while those
// using PanelOwner let the real model and session answer.
class TestSecureItemLockedView : public QObject {
    Q_OBJECT

    test::PamServices m_pam;
    std::unique_ptr<test::FakeFprintd> m_fprintd;

    // The service name selects the PAM configuration that judges the password: "test-deny" refuses
    // whatever the prompt hands over. The prompt is passed in so that a test can count how often
    // it was asked.
    AuthenticationSettings settings(const char *service, std::shared_ptr<PasswordPrompt> prompt)
    {
        return m_pam.settings(QString::fromLatin1(service), std::move(prompt));
    }

    // Waits for the window to be active, not merely visible: shortcuts need an active window, and
    // the fingerprint scan starts once the window is active.
    static void showActive(QWidget &window)
    {
        window.resize(420, 420);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests and runs none of them if it fails, so they can rely
    // on a valid PAM setup and a running fingerprint daemon.
    void initTestCase()
    {
        QVERIFY(m_pam.isValid());
        m_fprintd = std::make_unique<test::FakeFprintd>(test::FakeFprintd::Setup{});
        QVERIFY(m_fprintd->start());
    }

    void transitions_data()
    {
        // The column's name and type must match the QFETCH in transitions().
        QTest::addColumn<QStringList>("steps");
        lockedViewAddScript(
            "shown with a reader waits for the cue",
            "shown ; = phase waitingForView ; = cue yes ; = prompt fingerprint ; = title Use Password… ; "
            "= requests E0 ; = calls -");
        lockedViewAddScript(
            "shown without a reader stays idle",
            "reader off ; shown ; = phase idle ; = cue no ; = prompt password ; = title Unlock ; = enabled yes");
        // E0 stays upper case: it was replaced, not invalidated, unlike a cue's request that the
        // user abandons for the password.
        lockedViewAddScript("shown again replaces the cue's request without ending it",
                            "shown ; shown ; = requests E0 E1 ; = phase waitingForView");
        // Showing the view without a reader made E0. Unlocking looks for a reader afresh with E1,
        // finds one now, and so waits for the cue instead of asking for the password.
        lockedViewAddScript(
            "unlock in idle with a reader shows the cue",
            "reader off ; shown ; reader on ; unlock ; = phase waitingForView ; = requests E0 E1 ; = calls -");
        // Three requests for one password: E0 from showing the view, E1 from looking for a reader
        // again, and P2 once that finds none. Hence the label password2.
        lockedViewAddScript(
            "primary in idle without a reader asks for the password",
            "reader off ; shown ; primary ; = phase password ; = requests E0 E1 P2 ; = calls password2 ; "
            "= enabled no ; = task yes");
        lockedViewAddScript(
            "the cue's readiness starts the fingerprint unlock",
            "shown ; ready ; = phase embedded ; = calls embedded0 ; = enabled yes ; = title Use Password…");
        lockedViewAddScript("readiness of an earlier cue is ignored",
                            "shown ; shown ; ready 0 ; = phase waitingForView ; = calls - ; ready ; = calls embedded1");
        lockedViewAddScript("a second readiness starts nothing more",
                            "shown ; ready ; ready ; = calls embedded0 ; = phase embedded");
        lockedViewAddScript("use password while waiting ends the cue's request",
                            "shown ; primary ; = phase password ; = requests e0 P1 ; = calls password1 ; = cue no");
        // Request 0 is invalidated at once, but its call is still open, so the password is asked
        // for only after "answer 0" arrives; the two never run side by side. The scan's error text
        // is dropped, since the user has moved on. Ending the password without an error then makes
        // E2 for a new cue.
        lockedViewAddScript("use password during the scan ends it, then asks for the password",
                            "shown ; ready ; primary ; = phase switchingToPassword ; = requests e0 ; = enabled no ; "
                            "answer 0 Your identity couldn’t be verified. Try again. ; = phase password ; = error - ; "
                            "= requests e0 P1 ; = calls embedded0,password1 ; answer 1 - ; = phase waitingForView ; "
                            "= error - ; = requests e0 P1 E2");
        lockedViewAddScript(
            "the scan's answer is shown and the view rests",
            "shown ; ready ; answer 0 Your identity couldn’t be verified. Try again. ; = phase idle ; "
            "= error Your identity couldn’t be verified. Try again. ; = task no ; = cue no ; = title Unlock");
        // The same "-" that brings the cue back after a password makes no new request here, so a
        // finger resting on the reader doesn't start another scan.
        lockedViewAddScript("a successful scan rests without re-arming",
                            "shown ; ready ; answer 0 - ; = phase idle ; = error - ; = requests E0");
        lockedViewAddScript(
            "a failed password is shown and the view rests",
            "reader off ; shown ; unlock ; answer 0 Wrong ; = phase idle ; = error Wrong ; = enabled yes ; "
            "= requests E0 E1 P2");
        lockedViewAddScript("a cancelled password brings the cue back",
                            "shown ; primary ; answer 0 - ; = phase waitingForView ; = requests e0 P1 E2 ; = cue yes");
        // The cue is tried again with E3, but there is still no reader, so the view rests in idle
        // rather than waiting for a cue that can't appear.
        lockedViewAddScript(
            "a cancelled password without a reader rests idle",
            "reader off ; shown ; unlock ; answer 0 - ; = phase idle ; = requests E0 E1 P2 E3 ; = error -");
        lockedViewAddScript("an unlock clears the previous error",
                            "reader off ; shown ; unlock ; answer 0 Wrong ; unlock ; = error - ; = phase password");
        // The call outlives the leaving, so its answer arrives with no task to receive it and must
        // not set an error. Showing the view again begins afresh with E1.
        lockedViewAddScript(
            "leaving during the scan ends both requests and drops the late answer",
            "shown ; ready ; leave ; = phase idle ; = requests e0 ; = task no ; answer 0 Late ; = error - ; "
            "= phase idle ; shown ; = phase waitingForView ; = requests e0 E1");
        lockedViewAddScript("leaving while switching ends both and asks nothing more",
                            "shown ; ready ; primary ; leave ; answer 0 - ; = calls embedded0 ; = phase idle");
        // The first unlock made E1 and P2, the second E3 and P4. Leaving invalidates just the
        // current pair; the earlier requests were finished or replaced and stay upper case.
        // "answer 1" belongs to password4, the second call.
        lockedViewAddScript(
            "leaving during the password ends its request and drops its answer",
            "reader off ; shown ; unlock ; answer 0 Wrong ; unlock ; leave ; = requests E0 E1 P2 e3 p4 ; "
            "= phase idle ; answer 1 Late ; = error - ; = task no");
        // Even in idle the state still holds the last embedded request, E1, and leaving ends it.
        // P2 had already been answered and is no longer held.
        lockedViewAddScript(
            "leaving keeps the last error",
            "reader off ; shown ; unlock ; answer 0 Wrong ; leave ; = error Wrong ; = requests E0 e1 P2");
        // A readiness that arrives while the owner authenticates is ignored, not remembered: after
        // "authenticating off" the cue has to report again, and the same E0 then starts.
        lockedViewAddScript(
            "while the owner authenticates nothing starts",
            "authenticating on ; shown ; = enabled no ; ready ; = phase waitingForView ; primary ; unlock ; "
            "= calls - ; = requests E0 ; authenticating off ; ready ; = phase embedded");
        // The owner's flag also rises because of the view's own unlock, so it must not block the
        // switch to the password or the buttons while a request is active.
        lockedViewAddScript(
            "the owner's authentication disables nothing of an active request",
            "shown ; ready ; authenticating on ; = enabled yes ; primary ; = phase switchingToPassword ; "
            "answer 0 - ; = phase password ; = calls embedded0,password1 ; answer 1 - ; = phase waitingForView");
        lockedViewAddScript(
            "the unlock shortcut does nothing outside idle",
            "shown ; unlock ; = phase waitingForView ; = requests E0 ; ready ; unlock ; = phase embedded ; "
            "= requests E0");
        lockedViewAddScript("the primary button does nothing while the password runs",
                            "reader off ; shown ; unlock ; primary ; password ; = calls password2 ; = phase password");
    }

    void transitions()
    {
        QFETCH(QStringList, steps);
        run(steps);
    }

    // Ctrl+U twice before the first unlock could start starts one unlock only; Return in the view's
    // window is the primary button.
    void shortcutsOfTheWindow()
    {
        ScriptedRequests requests;
        // Without a reader the view rests in idle, the phase in which Ctrl+U unlocks.
        requests.reader = false;
        ScriptedOwner owner{requests, {}};
        SecureItemLockedView view(requests.factory());
        view.setOnUnlock(owner.onUnlock());
        showActive(view);
        QCOMPARE(view.primaryButtonTitle(), QStringLiteral("Unlock"));
        QCOMPARE(view.primaryButtonShortcutText(), QStringLiteral("Ctrl+U"));
        QCOMPARE(view.promptText(), QStringLiteral("Enter your login password to view or edit this item."));
        QCOMPARE(view.titleText(), QStringLiteral("Secure Item Is Locked"));

        QTest::keyClick(&view, Qt::Key_U, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_U, Qt::ControlModifier);
        QTRY_COMPARE(owner.calls.count(), 1);
        // Gives a second unlock, had the repeated key queued one, the chance to show up before the
        // count is checked again.
        drain();
        QCOMPARE(owner.calls.count(), 1);
        QVERIFY(!view.isPrimaryButtonEnabled());
        owner.calls.succeed(0, QStringLiteral("Wrong"));
        QTRY_COMPARE(view.errorText(), std::optional(QStringLiteral("Wrong")));

        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(owner.calls.count(), 2);
        // Each unlock looks for a reader before it asks for the password: E0 came with showing the
        // view, E1 and P2 with the first unlock, E3 and P4 with the second.
        QCOMPARE(owner.labels(), QStringLiteral("password2,password4"));
        QCOMPARE(view.errorText(), std::nullopt);
    }

    // Return during the fingerprint scan ends it and asks for the password; the scan's late
    // failure is never shown. Leaving the screen then ends both requests.
    void returnDuringTheScan()
    {
        ScriptedRequests requests;
        ScriptedOwner owner{requests, {}};
        QWidget window;
        // The parent window owns the view and deletes it. There is no layout, so the view is given
        // its size by hand below.
        auto *view = new SecureItemLockedView(requests.factory(), &window);
        view->setOnUnlock(owner.onUnlock());
        window.resize(420, 420);
        view->resize(420, 420);
        showActive(window);
        QCOMPARE(view->primaryButtonTitle(), QStringLiteral("Use Password…"));
        QCOMPARE(view->primaryButtonShortcutText(), QStringLiteral("Return"));
        QVERIFY(view->fingerprintCue());
        // The window is active: the scan starts without a click, and the cue pulses.
        QTRY_COMPARE(owner.labels(), QStringLiteral("embedded0"));
        QVERIFY(view->fingerprintCue()->isEvaluating());

        // Sent to the window rather than the view, to show that the shortcut works wherever the
        // focus is within it.
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(view->state().phase(), Phase::switchingToPassword);
        QVERIFY(requests.made.at(0)->isInvalidated());
        // The password waits for this answer even though the request is already invalidated; only
        // then does the second call appear.
        owner.calls.succeed(0, QStringLiteral("Your identity couldn’t be verified. Try again."));
        QTRY_COMPARE(owner.labels(), QStringLiteral("embedded0,password1"));
        QCOMPARE(view->errorText(), std::nullopt);
        QCOMPARE(view->state().phase(), Phase::password);
        QVERIFY(!view->fingerprintCue());

        // Hiding counts as leaving the screen: the phase returns to idle within this call, with no
        // event loop needed.
        view->hide();
        QCOMPARE(view->state().phase(), Phase::idle);
        QVERIFY(requests.made.at(1)->isInvalidated());
        owner.calls.succeed(1, QStringLiteral("Late"));
        drain();
        QCOMPARE(view->state().error(), std::nullopt);
        QVERIFY(!view->state().hasUnlockTask());
    }

    // The whole way: a matching finger unlocks the entry as soon as the window is active, and the
    // panel's preview of it appears.
    void fingerprintUnlocksOverTheSession()
    {
        PanelOwner owner;
        QTRY_VERIFY_WITH_TIMEOUT(owner.settled(), 30000);
        QCOMPARE(owner.model.unlockedPreviewDetails(), std::nullopt);
        // This prompt would hand over a password if asked, so the askCount() of 0 at the end
        // proves that the finger alone unlocked the entry.
        auto prompt = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        SecureItemLockedView view(SecureItemLockedState::requestsWith(settings("test-permit", prompt)));
        view.setOnUnlock(owner.onUnlock());
        showActive(view);
        QCOMPARE(view.promptText(),
                 QStringLiteral("Use your fingerprint or your login password to view or edit this item."));
        QTRY_VERIFY_WITH_TIMEOUT(owner.model.unlockedPreviewDetails().has_value(), 30000);
        QCOMPARE(owner.model.unlockedPreviewDetails()->items, QList{ClipboardItem::fromText(QStringLiteral("4711"))});
        // The unlock moved the revision: the preview's refresh ran for the entry.
        QTRY_VERIFY_WITH_TIMEOUT(
            owner.preview.key() == owner.model.securePreviewRequest() && !owner.preview.isRunning(), 30000);
        QCOMPARE(owner.preview.key()->id, std::optional(owner.id));
        QVERIFY(owner.model.unlockedPreviewDetails().has_value());
        // The preview can appear before the panel's job is let go, and the view's unlock ends only
        // with that job, so the phase is waited for separately.
        QTRY_COMPARE(view.state().phase(), Phase::idle);
        QCOMPARE(view.errorText(), std::nullopt);
        QCOMPARE(owner.model.unlockError(), std::nullopt);
        QCOMPARE(prompt->askCount(), 0);
    }

    // A wrong password (PAM refuses) shows the owner's sentence in red and the view rests.
    // The texts are legible (4.5:1) in a light and a dark palette, also when the palette arrived
    // while the view was disabled (as in the editor's form during a load).
    void textsAreLegible_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textsAreLegible()
    {
        QFETCH(bool, dark);
        // No request can authenticate, so the view rests in idle and shows the password sentence.
        // No unlock handler is set because nothing is clicked.
        SecureItemLockedView view([](Method method) {
            return SecureItemLockedState::MadeRequest{std::make_shared<ItemAuthenticationRequest>(method, nullptr),
                                                      false, false};
        });
        QPalette colors = view.palette();
        if (dark) {
            const QColor window(0x24, 0x24, 0x27), text(0xe8, 0xe8, 0xea);
            colors.setColor(QPalette::Window, window);
            colors.setColor(QPalette::Base, QColor(0x36, 0x36, 0x3b));
            colors.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x40));
            // Setting a role without a group sets it for all groups, the disabled one included, so
            // the disabled colours have to be set after this loop.
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                colors.setColor(role, text);
            // This grey on the dark window colour has a contrast of about 2.9:1, under the
            // required 4.5:1, so a text that kept its disabled colour after enabling would be
            // reported.
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                colors.setColor(QPalette::Disabled, role, QColor(0x6a, 0x6a, 0x6e));
        }
        // The order is the point of the test: the palette arrives while the view is disabled, and
        // enabling it must bring back colours that suit the enabled state.
        view.setEnabled(false);
        view.setPalette(colors);
        view.setEnabled(true);
        showActive(view);
        QCOMPARE(view.promptText(), QStringLiteral("Enter your login password to view or edit this item."));
        const QList<test::DrawnText> texts = test::measureTextContrast(&view);
        // Makes sure the measurement saw the view's texts at all; an empty list would otherwise
        // pass the legibility check below.
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(),
                            [&view](const test::DrawnText &text) { return text.text == view.promptText(); }));
        QStringList faint;
        for (const test::DrawnText &text : test::illegibleTexts(texts))
            faint.append(text.describe());
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));
    }

    void wrongPasswordShowsTheSentence()
    {
        PanelOwner owner;
        QTRY_VERIFY_WITH_TIMEOUT(owner.settled(), 30000);
        auto prompt = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        // Without a usable reader the view rests idle and the button goes straight to the password.
        const SecureItemLockedState::RequestFactory real =
            SecureItemLockedState::requestsWith(settings("test-deny", prompt));
        // Wraps the real factory and takes the fingerprint away from embedded requests only.
        // Password requests stay real and go through PAM, whatever the fake daemon offers.
        SecureItemLockedView view([real](Method method) {
            SecureItemLockedState::MadeRequest made = real(method);
            if (method == Method::embedded)
                made.canAuthenticate = made.usesFingerprint = false;
            return made;
        });
        view.setOnUnlock(owner.onUnlock());
        showActive(view);
        QCOMPARE(view.state().phase(), Phase::idle);
        QCOMPARE(view.promptText(), QStringLiteral("Enter your login password to view or edit this item."));
        view.clickPrimaryButton();
        QTRY_COMPARE_WITH_TIMEOUT(
            view.errorText(), std::optional(QStringLiteral("Your identity couldn’t be verified. Try again.")), 30000);
        // In red, legible on the window.
        const QColor error = view.errorColor();
        // Hue is an angle from 0 to 359 with red at 0, so reds lie at both ends of the range: 5
        // and 355 both pass, 120 (green) does not.
        QVERIFY(error.hsvHue() <= 10 || error.hsvHue() >= 350);
        QVERIFY(appearance::contrastRatio(error, view.palette().color(QPalette::Window)) >= 4.5);
        QCOMPARE(view.state().phase(), Phase::idle);
        QCOMPARE(view.primaryButtonTitle(), QStringLiteral("Unlock"));
        QVERIFY(!view.fingerprintCue());
        QCOMPARE(prompt->askCount(), 1);
        // Both hold the same sentence because PanelOwner::unlock answers the view with the model's
        // own unlock error.
        QCOMPARE(owner.model.unlockError(), view.errorText());
        QVERIFY(!owner.session.isUnlocked(owner.id, ClipboardDataSource::history));
        QCOMPARE(owner.model.unlockedPreviewDetails(), std::nullopt);
    }
};

// Creates the QApplication that the widgets need, then runs the slots. The class is declared in
// this source file, so its moc output has to be included after it.
QTEST_MAIN(TestSecureItemLockedView)
#include "tst_secureitemlockedview.moc"
