// test-labels: session-services
// The item-action handler over a real history in an encrypted store: authorization as a table of
// action class × entry state, with the unlocks scripted so that locks and changes can happen while
// the user authenticates or the content is read again; then with real authentication (PAM with a
// private configuration and the fake password prompt); then the protection change and deletion
// with the unlock session kept consistent.
#include "app/access/ItemActionHandler.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

using namespace lumetra;
using test::offGuiThread;
using Authorized = ItemActionHandler::AuthorizedItem;

namespace {

// What an operation ended with: the value, or "noSuchFile", "missingProperty", "cancelled",
// "refused" or "failed".
template <typename T> struct Settled {
    // Empty when the operation threw; `failure` then holds the text. After a success it is the
    // other way round.
    std::optional<T> value;
    QString failure;
};

// Needs a non-null pointer, as std::rethrow_exception does. Both kinds of authentication error
// become "refused", and a file error with a code not picked out below becomes "file error".
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        return QStringLiteral("cancelled");
    } catch (const ItemAuthenticationError &) {
        return QStringLiteral("refused");
    } catch (const FileError &error) {
        if (error.code() == FileErrorCode::fileNoSuchFile)
            return QStringLiteral("noSuchFile");
        if (error.code() == FileErrorCode::validationMissingMandatoryProperty)
            return QStringLiteral("missingProperty");
        return QStringLiteral("file error");
    } catch (...) {
        return QStringLiteral("failed");
    }
}

// Takes over the task and waits for it, turning a throw into text so that a test can compare
// failures like values.
template <typename T> Settled<T> settle(QCoro::Task<T> task)
{
    Settled<T> settled;
    try {
        settled.value = test::await(std::move(task));
    } catch (...) {
        settled.failure = failureText(std::current_exception());
    }
    return settled;
}

// An optional cannot hold void, so `true` stands for "finished without throwing" and an empty
// value for a failure.
Settled<bool> settleVoid(QCoro::Task<> task)
{
    Settled<bool> settled;
    try {
        test::await(std::move(task));
        settled.value = true;
    } catch (...) {
        settled.failure = failureText(std::current_exception());
    }
    return settled;
}

// The record gets a fresh id and a date one minute in the past. It names no source application, so
// one found in a result must have come from somewhere else.
ClipboardEntry newEntry(const QString &text, bool secure)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = text;
    record.date = QDateTime::currentDateTimeUtc().addSecs(-60);
    record.capturedAt = record.date;
    record.accessedCount = 1;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return {record, {ClipboardItem::fromText(text)}};
}

// Differs from what newEntry() stores. A result that carries it shows that the handler kept the
// source application of the caller's details when it read the entry again.
const SourceApp shownApp{QStringLiteral("org.example.Shown"), QStringLiteral("Shown")};

// The entry states of the authorization table.
enum class State {
    // Text that was never stored, so there is nothing to read again or to unlock.
    typedText,
    ordinary,
    secureUnlocked,
    secureLocked,
    // Removed after the caller obtained its details.
    deleted,
    // The details say ordinary, the store says protected.
    madeSecureMeanwhile,
    // The details say protected, the store says ordinary.
    unprotectedMeanwhile,
    // The session is locked while the unlock is still under way.
    lockedWhileAuthenticating,
    // An unlock is live at the start, and the lock falls into the load that reads the content
    // again.
    lockedWhileReadAgain,
    // The protection goes away in the store while the unlock is under way.
    unprotectedWhileUnlocking,
};

// A handler over a temporary history whose unlocks are scripted: each counts as one prompt, may
// run an interference first, and grants an access to any item that exists. Detail loads are the
// application's, with an interference before a chosen one.
class Fixture {
    WorkerPools &m_pools;
    // The folder and the telemetry backend stand before the members built from them, because
    // members are initialised in the order of declaration and destroyed in reverse.
    QTemporaryDir m_folder;
    test::TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    std::shared_ptr<test::FakeTelemetryBackend> m_backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry m_telemetry;

public:
    // The two bound callbacks keep a pointer to this fixture, so it must stay where it was built
    // for as long as the handler can call them.
    explicit Fixture(WorkerPools &pools)
        : m_pools(pools), m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
          m_telemetry(m_defaults, m_backend),
          handlerItems(m_temporary.history(), SnippetLibrary::loadSnippetItems(m_temporary.history(), pools.data),
                       std::bind_front(&Fixture::unlock, this), std::bind_front(&Fixture::load, this), pools,
                       m_telemetry)
    {}

    // The counters and hooks are declared before `handlerItems`, so they are ready before anything
    // that can call unlock() or load() exists.
    int prompts = 0;
    int loads = 0;
    // Runs once: unlock() empties it before calling it, so a second prompt meets no interference.
    std::function<void()> duringUnlock;
    // Runs before load number `interfereAtLoad` (counted from 1).
    int interfereAtLoad = 0;
    std::function<void()> duringLoad;

    test::ItemActions handlerItems;

    // Refers into `handlerItems` and therefore has to be declared after it.
    ItemActionHandler &handler = handlerItems.handler;

    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }
    ItemUnlockSession &session() { return handlerItems.session; }

    // Returns the entry as the store saved it. The call leaves the GUI thread, like the other
    // store calls of this fixture.
    ClipboardEntry save(const ClipboardEntry &entry)
    {
        return offGuiThread([&] { return history()->store()->history().saveHistoryEntry(entry); });
    }
    // The details a list row shows: never protected content, with a source application of its own.
    ClipboardEntryDetails shown(const QUuid &id)
    {
        const auto details = offGuiThread([&] { return history()->store()->history().historyDetails(id, false); });
        // The record stays as it is and only the source application is swapped. The entry must
        // still exist, as the optional is used without a check.
        return details->replacing(details->itemRecord, shownApp);
    }
    void protect(const QUuid &id, bool secure)
    {
        // Writes straight to the store and goes around the handler, so the unlock session is not
        // told. This is how a change made elsewhere is staged.
        offGuiThread([&] { history()->store()->history().setHistoryProtection(id, secure); });
    }
    void remove(const QUuid &id)
    {
        offGuiThread([&] { history()->deleteHistoryEntry(id); });
    }

private:
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken token)
    {
        // Counted before anything can fail, so an unlock that leads nowhere still shows up as a
        // prompt.
        ++prompts;
        // The interference runs before the entry is looked up. std::exchange leaves the member
        // empty, so the hook cannot run twice.
        if (duringUnlock)
            std::exchange(duringUnlock, {})();
        const std::shared_ptr<ClipboardHistory> stored = history();
        // Captures by value because the lookup runs on a pool thread; the shared pointer keeps the
        // history alive for that time.
        const auto exists = [stored, id, source] { return stored->details(id, source).has_value(); };
        const bool found = co_await runBlocking(m_pools.data, token, exists);
        // An entry that is gone gives no access, which is different from a refused authentication:
        // that one would throw.
        if (!found)
            co_return std::nullopt;
        // Only existence was checked, not protection. An entry that lost its protection during the
        // unlock therefore still gets an access, and it is left to the handler to notice.
        co_return ItemAccess(stored->store(), id, source);
    }
    QCoro::Task<std::optional<ClipboardEntryDetails>> load(ItemAccess access, CancellationToken token)
    {
        // Counts each load, and with `interfereAtLoad` at 0 no number ever matches. A test that
        // wants to hit the next load sets it to `loads + 1`: after 1 load that is 2, and the hook
        // runs before load 2 reads anything.
        if (++loads == interfereAtLoad && duringLoad)
            std::exchange(duringLoad, {})();
        QCoro::Task<std::optional<ClipboardEntryDetails>> loading =
            ItemUnlockSession::loadAccessDetails(m_pools.data)(access, token);
        std::optional<ClipboardEntryDetails> details = co_await loading;
        co_return details;
    }
};

} // namespace

class TestItemActionHandler : public QObject {
    Q_OBJECT

    test::PamServices m_pam;
    WorkerPools m_pools;

    // Builds a new request for each call, while the prompt may be shared, so its ask count can run
    // across several authorizations.
    std::shared_ptr<ItemAuthenticationRequest> passwordRequest(const QString &service,
                                                               std::shared_ptr<test::FakePasswordPrompt> prompt)
    {
        return std::make_shared<ItemAuthenticationRequest>(
            ItemAuthenticationRequest::Method::password,
            std::make_shared<AuthenticationContext>(m_pam.settings(service, std::move(prompt))));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pam.isValid()); }

    void classes_data()
    {
        QTest::addColumn<QString>("classes");
        // These actions need nothing from the store, so the handler passes on the caller's details
        // as they are.
        QTest::newRow("unchanged") << "lock newSnippet confirmDeleteSnippet editContent toggleProtection "
                                      "deleteSnippet delete";
        QTest::newRow("record only") << "info";
        QTest::newRow("current content") << "typeText copy unlock share duplicateSnippet convertToPlainText "
                                            "revertToRichText saveAsSnippet reveal copyPath openURL showInFinder "
                                            "saveToFile";
    }
    void classes()
    {
        QFETCH(QString, classes);
        using Class = ItemActionHandler::AuthorizationClass;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The tag of the row names the expected class, so a renamed row would fall through to
        // `currentContent`.
        const Class expected = tag == QLatin1String("unchanged")     ? Class::unchanged
                               : tag == QLatin1String("record only") ? Class::recordOnly
                                                                     : Class::currentContent;
        // Each word has to be a known raw action name, since the optional is used without a check.
        for (const QString &raw : classes.split(QLatin1Char(' ')))
            QCOMPARE(ItemActionHandler::authorizationClass(*clipboardItemActionFromRaw(raw)), expected);
    }

    // Results: "given" (the caller's details), "record" (the reloaded record, no items), "content"
    // (the stored items, no access), "unlocked" (the protected items with the access), or a failure.
    // `prompts` counts the users asked; the hook must have fired exactly as often.
    void authorization_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("prompts");
        // Each state becomes three rows, one per class, with "delete", "info" and "copy" standing
        // for their classes. The first two always expect 0 prompts; only the number for "copy"
        // varies. Ten states give 30 rows.
        const auto add = [](const char *state, State value, const QString &unchanged, const QString &record,
                            const QString &content, int contentPrompts) {
            QTest::addRow("%s, unchanged", state) << int(value) << "delete" << unchanged << 0;
            QTest::addRow("%s, record only", state) << int(value) << "info" << record << 0;
            QTest::addRow("%s, current content", state) << int(value) << "copy" << content << contentPrompts;
        };
        // Typed text comes back unchanged for all three classes, as the store has no entry to
        // compare it with.
        add("typed text", State::typedText, "given", "given", "given", 0);
        add("ordinary", State::ordinary, "given", "record", "content", 0);
        // The live unlock is used, so the protected content comes without a prompt.
        add("secure unlocked", State::secureUnlocked, "given", "record", "unlocked", 0);
        add("secure locked", State::secureLocked, "given", "record", "unlocked", 1);
        // "delete" still succeeds because its class does not look at the store. The other two do,
        // and find nothing.
        add("deleted", State::deleted, "given", "noSuchFile", "noSuchFile", 0);
        // The stored state decides and not the caller's details: they say ordinary, and the user
        // is asked all the same.
        add("made secure meanwhile", State::madeSecureMeanwhile, "given", "record", "unlocked", 1);
        // The opposite case: the details still say protected, but no one is asked and the content
        // comes without an access.
        add("unprotected meanwhile", State::unprotectedMeanwhile, "given", "record", "content", 0);
        // The scripted unlock grants its access, yet the lock that fell in between wins and the
        // result is a cancellation.
        add("locked while authenticating", State::lockedWhileAuthenticating, "given", "record", "cancelled", 1);
        // The lock comes after the check for a live unlock. The handler gives up with "noSuchFile"
        // and does not start a prompt in the middle of the action.
        add("locked while read again", State::lockedWhileReadAgain, "given", "record", "noSuchFile", 0);
        // The user was asked for an entry that is no longer protected when the prompt ends. The
        // answer does not fit the entry any more, so the action is cancelled.
        add("unprotected while unlocking", State::unprotectedWhileUnlocking, "given", "record", "cancelled", 1);
    }
    void authorization()
    {
        QFETCH(int, state);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(int, prompts);

        Fixture fixture(m_pools);
        // Protection at the time of saving, before any change. For example, "unprotected
        // meanwhile" starts protected and loses it below, while "made secure meanwhile" starts
        // ordinary.
        const bool secure = state != int(State::typedText) && state != int(State::ordinary) &&
                            state != int(State::deleted) && state != int(State::madeSecureMeanwhile);
        const ClipboardEntry stored = fixture.save(newEntry(QStringLiteral("stored text"), secure));
        const QUuid id = stored.id();
        // What a successful "copy" must return; the states with a live unlock replace it below.
        QList<ClipboardItem> content = stored.items;
        std::optional<ClipboardEntryDetails> given;

        switch (State(state)) {
        case State::typedText:
            given = fixture.history()->typedTextDetails(QStringLiteral("typed"));
            break;
        case State::secureUnlocked:
        case State::lockedWhileReadAgain: {
            // This unlock goes through the fixture as well and counts as a prompt, which is why
            // the counter is reset before the authorization.
            QVERIFY(QCoro::waitFor(fixture.session().authenticate(id, ClipboardDataSource::history, {}, {})));
            // The content is read again, not taken from the session's cache.
            content = {ClipboardItem::fromText(QStringLiteral("changed since the unlock"))};
            // Changes the stored content after the unlock and behind the session's back. A result
            // taken from the cache would still read "stored text" and fail the comparison.
            offGuiThread([&] { fixture.history()->store()->history().updateHistoryEntry(stored.record, content); });
            given = fixture.shown(id);
            if (state == int(State::lockedWhileReadAgain)) {
                // Counts from the loads made so far, so the hook hits the next load however many
                // the unlock has needed.
                fixture.interfereAtLoad = fixture.loads + 1;
                fixture.duringLoad = [&] { fixture.session().lock(); };
            }
            break;
        }
        case State::deleted:
            given = fixture.shown(id);
            // The details must be taken before the removal, since shown() needs the stored entry.
            // The states below keep the same order: details first, change second.
            fixture.remove(id);
            break;
        case State::madeSecureMeanwhile:
            given = fixture.shown(id);
            fixture.protect(id, true);
            break;
        case State::unprotectedMeanwhile:
            given = fixture.shown(id);
            fixture.protect(id, false);
            break;
        case State::lockedWhileAuthenticating:
            given = fixture.shown(id);
            // Only armed here. It fires if the authorization prompts, so the rows for "delete" and
            // "info" never run it.
            fixture.duringUnlock = [&] { fixture.session().lock(); };
            break;
        case State::unprotectedWhileUnlocking:
            given = fixture.shown(id);
            fixture.duringUnlock = [&] { fixture.protect(id, false); };
            break;
        case State::ordinary:
        case State::secureLocked:
            given = fixture.shown(id);
            break;
        }
        // From here on only the prompts of the authorization itself are counted.
        fixture.prompts = 0;
        // Compared below for results that are handed back as given: these must leave the session
        // untouched.
        const qint64 revision = fixture.session().revision();
        int hooks = 0;
        const Settled<Authorized> result =
            settle(fixture.handler.authorize(*given, *clipboardItemActionFromRaw(action), {}, {}, [&] { ++hooks; }));

        QCOMPARE(fixture.prompts, prompts);
        // The hook has to announce each prompt, so both counts must agree. That also holds when
        // the action fails afterwards, as in "locked while authenticating", where both are 1.
        QCOMPARE(hooks, prompts);
        if (!result.value) {
            // A row that expects a failure but gets a value does not pass unnoticed: it runs on to
            // the last branch, where the expected text is neither "unlocked" nor "content".
            QCOMPARE(result.failure, expected);
            return;
        }
        const Authorized &authorized = *result.value;
        if (expected == QLatin1String("given")) {
            QCOMPARE(authorized.detail, *given);
            QVERIFY(!authorized.access);
            QCOMPARE(fixture.session().revision(), revision);
        } else if (expected == QLatin1String("record")) {
            QCOMPARE(authorized.detail.id(), id);
            // The record alone is enough for this class. It comes without items even for an
            // ordinary entry, whose content could be read freely.
            QVERIFY(authorized.detail.items.isEmpty());
            QCOMPARE(authorized.detail.sourceApp, std::optional(shownApp));
            QVERIFY(!authorized.access);
        } else {
            // The presence of an access tells the two content results apart: protected content
            // must carry one, ordinary content must not.
            QCOMPARE(expected, authorized.access ? QStringLiteral("unlocked") : QStringLiteral("content"));
            QCOMPARE(authorized.detail.id(), id);
            // For "secure unlocked" this is the changed text, not the one that was stored when the
            // entry was unlocked.
            QCOMPARE(authorized.detail.items, content);
            if (authorized.access) {
                QVERIFY(authorized.detail.isSecure());
                QCOMPARE(authorized.access->id(), id);
                // The unlock has to be live still when the content is handed out.
                QVERIFY(fixture.session().isUnlocked(id, ClipboardDataSource::history));
            } else {
                QCOMPARE(authorized.detail.sourceApp, std::optional(shownApp));
            }
        }
    }

    void shortcutSnippets()
    {
        Fixture fixture(m_pools);
        const ClipboardEntry entry = fixture.save(newEntry(QStringLiteral("history"), false));
        const int loads = fixture.loads;
        // A history entry is not accepted as a shortcut snippet. The unchanged load count below
        // shows that it is turned away before any content is read.
        const Settled<Authorized> refused =
            settle(fixture.handler.authorizeShortcutSnippet(fixture.shown(entry.id()), {}));
        QCOMPARE(refused.failure, QStringLiteral("missingProperty"));
        QCOMPARE(fixture.loads, loads);

        // The empty id makes this a new snippet, and the `true` makes it protected, so that its
        // shortcut has to unlock it.
        const SnippetRecord snippet = offGuiThread([&] {
            return fixture.history()->store()->snippets().saveSnippet(
                std::nullopt, QStringLiteral("Secret"), {ClipboardItem::fromText(QStringLiteral("s3cret"))}, {}, true,
                SnippetShortcutUpdate::set(std::nullopt));
        });
        const auto details =
            offGuiThread([&] { return fixture.history()->details(snippet.id(), ClipboardDataSource::snippets); });
        const Settled<Authorized> first = settle(fixture.handler.authorizeShortcutSnippet(*details, {}));
        QVERIFY(first.value && first.value->access);
        // The items come from the store after the unlock, with their protected text.
        QCOMPARE(first.value->detail.items, QList{ClipboardItem::fromText(QStringLiteral("s3cret"))});
        QCOMPARE(fixture.prompts, 1);
        // A live unlock is reused.
        QVERIFY(settle(fixture.handler.authorizeShortcutSnippet(*details, {})).value);
        // Still 1: the second authorization found the unlock of the first one.
        QCOMPARE(fixture.prompts, 1);
    }

    // The application's unlock: the history authenticates with the request the user started, or
    // with its own prompt; the hook fires before each prompt and never for a live unlock.
    void realAuthentication()
    {
        // Atomic because the history's prompt may run on another thread than the test.
        std::atomic<int> ownPrompts{0};
        // The callback takes the place of the history's own authentication. Returning normally
        // counts as success, so it only has to count.
        test::TemporaryHistory temporary(ClipboardStorage::disk, [&](std::stop_token) { ++ownPrompts; });
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        test::ItemActions handlerItems(temporary.history(), m_pools, telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        const auto saveSecure = [&](const QString &text) {
            return offGuiThread(
                [&] { return temporary.history()->store()->history().saveHistoryEntry(newEntry(text, true)); });
        };
        const ClipboardEntry first = saveSecure(QStringLiteral("first secret"));
        // A second protected entry, because an unlock holds for one entry: the first one's must
        // not open this one.
        const ClipboardEntry second = saveSecure(QStringLiteral("second secret"));
        const auto shown = [&](const ClipboardEntry &entry) {
            return *offGuiThread(
                [&] { return temporary.history()->details(entry.id(), ClipboardDataSource::history); });
        };
        handlerItems.session.beginPresentation(ItemUnlockSession::Presentation::clipboard);
        int hooks = 0;
        const auto hook = [&] { ++hooks; };

        // A refused password: the refusal reaches the caller, nothing is unlocked.
        auto refusing = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        // Goes through the private PAM service with the fake prompt. test-deny refuses although
        // the prompt does answer.
        Settled<Authorized> result = settle(handler.authorize(
            shown(first), ClipboardItemAction::copy, passwordRequest(QStringLiteral("test-deny"), refusing), {}, hook));
        QCOMPARE(result.failure, QStringLiteral("refused"));
        QCOMPARE(refusing->askCount(), 1);
        // The hook fires before the prompt, so a refused attempt counts as well.
        QCOMPARE(hooks, 1);
        QVERIFY(!handlerItems.session.isUnlocked(first.id(), ClipboardDataSource::history));

        // A dismissed prompt is a cancellation.
        auto dismissing = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::dismiss);
        // The service would accept the password, so the cancellation can only come from the
        // dismissed prompt.
        result = settle(handler.authorize(shown(first), ClipboardItemAction::reveal,
                                          passwordRequest(QStringLiteral("test-permit"), dismissing), {}, hook));
        QCOMPARE(result.failure, QStringLiteral("cancelled"));
        QCOMPARE(hooks, 2);

        // Accepted: the protected content with its access; the next authorization asks no one.
        auto accepting = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        result = settle(handler.authorize(shown(first), ClipboardItemAction::copy,
                                          passwordRequest(QStringLiteral("test-permit"), accepting), {}, hook));
        QVERIFY2(result.value, qPrintable(result.failure));
        QCOMPARE(result.value->detail.items, first.items);
        QCOMPARE(hooks, 3);
        // A new request with the same prompt. Had the handler used it, the ask count would be 2
        // and the hook count 4.
        result = settle(handler.authorize(shown(first), ClipboardItemAction::typeText,
                                          passwordRequest(QStringLiteral("test-permit"), accepting), {}, hook));
        QVERIFY(result.value && result.value->access);
        QCOMPARE(accepting->askCount(), 1);
        QCOMPARE(hooks, 3);

        // Without a request the history's own prompt asks.
        result = settle(handler.authorize(shown(second), ClipboardItemAction::copy, {}, {}, hook));
        QVERIFY(result.value && result.value->access);
        QCOMPARE(result.value->detail.items, second.items);
        // The history's prompt has not been used until now: the three attempts before brought
        // their own requests.
        QCOMPARE(ownPrompts.load(), 1);
        QCOMPARE(hooks, 4);
        // "info" never prompts.
        handlerItems.session.lock();
        // The session has just been locked, so no unlock is left that could explain the missing
        // prompt.
        result = settle(handler.authorize(shown(second), ClipboardItemAction::info, {}, {}, hook));
        QVERIFY(result.value && !result.value->access);
        QCOMPARE(hooks, 4);
        QCOMPARE(ownPrompts.load(), 1);
    }

    // Protection: asking for the state the entry has changes nothing; turning it off uses the live
    // unlock (no prompt) and locks; turning it on asks the history's prompt and locks.
    void protection()
    {
        std::atomic<int> ownPrompts{0};
        // Counts the prompts of the history itself, since no request is passed anywhere in this
        // test.
        test::TemporaryHistory temporary(ClipboardStorage::inMemory, [&](std::stop_token) { ++ownPrompts; });
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        test::ItemActions handlerItems(temporary.history(), m_pools, telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        ItemUnlockSession &session = handlerItems.session;
        const ClipboardEntry entry = offGuiThread([&] {
            return temporary.history()->store()->history().saveHistoryEntry(newEntry(QStringLiteral("pin"), true));
        });
        QVERIFY(QCoro::waitFor(session.authenticate(entry.id(), ClipboardDataSource::history, {}, {})));
        QCOMPARE(ownPrompts.load(), 1);

        // The entry is protected already. The record comes back as it is, and the unlock survives
        // because nothing was changed.
        Settled<ClipboardItemRecord> same =
            settle(handler.setProtection(true, entry.id(), ClipboardDataSource::history, {}));
        QVERIFY(same.value && same.value->isSecure());
        QVERIFY(session.isUnlocked(entry.id(), ClipboardDataSource::history));

        // Taken just before the change, so that the check below sees the locks of this one call.
        const qint64 locks = session.lockGeneration();
        Settled<ClipboardItemRecord> off =
            settle(handler.setProtection(false, entry.id(), ClipboardDataSource::history, {}));
        QVERIFY(off.value && !off.value->isSecure() && off.value->isHistory());
        // Still 1, the prompt of the authentication above: the live unlock was enough to turn the
        // protection off.
        QCOMPARE(ownPrompts.load(), 1);
        QVERIFY(!session.isUnlocked(entry.id(), ClipboardDataSource::history));
        // Exactly one lock, so the handler neither skips it nor locks twice.
        QCOMPARE(session.lockGeneration(), locks + 1);

        Settled<ClipboardItemRecord> on =
            settle(handler.setProtection(true, entry.id(), ClipboardDataSource::history, {}));
        QVERIFY(on.value && on.value->isSecure());
        // The unlock was lost when the protection was turned off, so this change has to ask again.
        QCOMPARE(ownPrompts.load(), 2);

        // A snippet goes through its rename and answers a snippet record.
        const SnippetRecord snippet = temporary.saveSnippet(QStringLiteral("Note"));
        Settled<ClipboardItemRecord> snippetOn =
            settle(handler.setProtection(true, snippet.id(), ClipboardDataSource::snippets, {}));
        QVERIFY(snippetOn.value && snippetOn.value->isSecure() && snippetOn.value->snippetRecord());
        // Saving a snippet anew must not lose its title.
        QCOMPARE(snippetOn.value->record().title, QStringLiteral("Note"));

        // An id that was never stored ends as a missing file and not as a success without effect.
        QCOMPARE(settle(handler.setProtection(true, QUuid::createUuid(), ClipboardDataSource::history, {})).failure,
                 QStringLiteral("noSuchFile"));
    }

    // Deletion removes the entries, then locks them; a failed deletion locks nothing.
    void deletion()
    {
        // The empty callback accepts each unlock at once, as this test is only about what happens
        // to the unlocks later.
        test::TemporaryHistory temporary(ClipboardStorage::disk, [](std::stop_token) {});
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        test::ItemActions handlerItems(temporary.history(), m_pools, telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        ItemUnlockSession &session = handlerItems.session;
        const auto saveSecureSnippet = [&](const QString &name) {
            return offGuiThread([&] {
                return temporary.history()->store()->snippets().saveSnippet(std::nullopt, name,
                                                                            {ClipboardItem::fromText(name)}, {}, true,
                                                                            SnippetShortcutUpdate::set(std::nullopt));
            });
        };
        // Not part of the first deletion, so its unlock shows that only the deleted items are
        // locked. The failing deletion uses it again.
        const SnippetRecord kept = saveSecureSnippet(QStringLiteral("Kept"));
        const SnippetRecord gone = saveSecureSnippet(QStringLiteral("Gone"));
        const ClipboardEntry entry = offGuiThread([&] {
            return temporary.history()->store()->history().saveHistoryEntry(newEntry(QStringLiteral("entry"), true));
        });
        // All three must be unlocked at first; otherwise the checks for a lost unlock would pass
        // without the deletion doing anything.
        for (const auto &[id, source] : {std::pair{kept.id(), ClipboardDataSource::snippets},
                                         {gone.id(), ClipboardDataSource::snippets},
                                         {entry.id(), ClipboardDataSource::history}})
            QVERIFY(QCoro::waitFor(session.authenticate(id, source, {}, {})));

        // History ids come first, snippet ids second. The call deletes from both sources at once.
        QVERIFY(settleVoid(handler.deleteItems({entry.id()}, {gone.id()}, {})).value);
        QVERIFY(!session.isUnlocked(gone.id(), ClipboardDataSource::snippets));
        QVERIFY(!session.isUnlocked(entry.id(), ClipboardDataSource::history));
        QVERIFY(session.isUnlocked(kept.id(), ClipboardDataSource::snippets));
        QVERIFY(!offGuiThread([&] { return temporary.history()->details(gone.id(), ClipboardDataSource::snippets); }));

        // The store is gone: the deletion fails and the unlock stays.
        test::breakStore(temporary.history());
        // Any failure text will do, since it depends on how the broken store reports itself. The
        // check that follows is the point: the snippet was not deleted, so its unlock must remain.
        QVERIFY(!settleVoid(handler.deleteItems({}, {kept.id()}, {})).failure.isEmpty());
        QVERIFY(session.isUnlocked(kept.id(), ClipboardDataSource::snippets));
    }
};

QTEST_MAIN(TestItemActionHandler)
#include "tst_itemactionhandler.moc"
