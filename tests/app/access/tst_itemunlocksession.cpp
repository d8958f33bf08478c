// test-labels: session-services
// The unlock session, driven by scripts over fakes whose answers the test releases in a chosen
// order (presentations, locks, authentication, refreshes, reloads, re-recording after a write, and
// the reconciliation with the snippet library), with its counters checked after each step; then
// over a real history with a password request through PAM.
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/support/Errors.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"
#include "support/ScriptedCalls.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace lumetra;

namespace {

using Presentation = ItemUnlockSession::Presentation;
using Details = std::optional<ClipboardEntryDetails>;

// Derives only from std::exception, so unlockSessionFailureText passes its two typed handlers and
// answers "failed". That keeps an ordinary error apart from a cancellation or a refusal.
struct LoadFailure : std::exception {
    const char *what() const noexcept override { return "load failed"; }
};

// What an operation ended with: "pending", "done", "access", "none", "cancelled", "failed",
// "refused", "details:secure" or "details:plain".
struct Outcome {
    // Stays "pending" while the operation is suspended, so a script can tell an operation still
    // waiting from one that has ended.
    QString text = QStringLiteral("pending");
};

// Sorts an exception by throwing it again, since an exception_ptr shows its type only to a catch
// clause. The pointer must not be null; the run functions below call this inside a handler with
// std::current_exception(), where it is set.
QString unlockSessionFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        return QStringLiteral("cancelled");
    } catch (const ItemAuthenticationError &) {
        return QStringLiteral("refused");
    } catch (...) {
        return QStringLiteral("failed");
    }
}

// The secure flag is part of the text so that a script can see which of several overlapping loads
// answered an operation: "load hA plain" followed by "= a details:plain".
QString detailsText(const Details &details)
{
    if (!details)
        return QStringLiteral("none");
    return details->isSecure() ? QStringLiteral("details:secure") : QStringLiteral("details:plain");
}

// Both parameters are taken by value and so live in the coroutine frame. Callers drop the returned
// task, and the coroutine goes on by itself; the shared outcome is what the script reads later.
// Nothing may escape the try block, as no one awaits this task to receive an exception.
QCoro::Task<> runAccess(QCoro::Task<std::optional<ItemAccess>> task, std::shared_ptr<Outcome> outcome)
{
    try {
        const std::optional<ItemAccess> access = co_await task;
        outcome->text = access ? QStringLiteral("access") : QStringLiteral("none");
    } catch (...) {
        outcome->text = unlockSessionFailureText(std::current_exception());
    }
}

QCoro::Task<> runDetails(QCoro::Task<Details> task, std::shared_ptr<Outcome> outcome)
{
    try {
        const Details details = co_await task;
        outcome->text = detailsText(details);
    } catch (...) {
        outcome->text = unlockSessionFailureText(std::current_exception());
    }
}

// There is no result to tell apart, so "done" means only that no exception came out. A reload
// whose load fails also ends as "done"; what it left behind has to be checked through "=
// unlocked".
QCoro::Task<> runVoid(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await task;
        outcome->text = QStringLiteral("done");
    } catch (...) {
        outcome->text = unlockSessionFailureText(std::current_exception());
    }
}

// Runs one script against a session over scripted unlocks and detail loads. Items are named by a
// collection letter and a name: "hA" is the history entry A, "sA" the snippet with the same id.
class Script {
public:
    // The library takes its loader from m_libraryLoads, which must therefore be declared before
    // it. The session gets functions bound to this, so a Script must stay at its address while the
    // session lives. Those functions use m_ids, which is constructed after m_session, so they may
    // run only once construction is complete. Both null histories stand where the scripted calls
    // do the work.
    Script()
        : m_library(nullptr, m_libraryLoads.loader()),
          m_session(nullptr, std::bind_front(&Script::unlock, this), std::bind_front(&Script::load, this))
    {}

    // Lets a test attach signal spies and call the session directly, without going through steps.
    ItemUnlockSession &session() { return m_session; }

    void run(const QStringList &steps)
    {
        for (const QString &step : steps) {
            // Kept before the step runs, because each failure message below quotes it.
            m_step = step;
            const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            apply(words);
            // QVERIFY2 and QFAIL return only from the helper they stand in, not from this loop.
            // Without this test the steps after a failure would run on a broken state and report
            // further errors.
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // The name must be one of these four. For another one QMap::value returns a
    // default-constructed Presentation and reports nothing.
    static Presentation presentation(const QString &name)
    {
        static const QMap<QString, Presentation> names{{"clipboard", Presentation::clipboard},
                                                       {"editor", Presentation::editor},
                                                       {"openingEditor", Presentation::openingEditor},
                                                       {"shortcut", Presentation::shortcut}};
        return names.value(name);
    }
    // Gives each bare name one random id, made on first use and stable for the whole script. The
    // collection letter is cut off first, so "hA" and "sA" both look up "A" and share an id, which
    // is what the scripts about locking one or both collections rely on.
    QUuid id(const QString &name)
    {
        const QString key = name.mid(1);
        if (!m_ids.contains(key))
            m_ids.insert(key, QUuid::createUuid());
        return m_ids.value(key);
    }
    // Only a leading "s" means snippets; every other first letter counts as history.
    static ClipboardDataSource collection(const QString &item)
    {
        return item.startsWith(QLatin1Char('s')) ? ClipboardDataSource::snippets : ClipboardDataSource::history;
    }
    // The way back from an id to a script name, used to label the open calls. It searches m_ids by
    // value, so the id must have come from id(): the id of "A" in the snippet collection gives
    // "sA".
    QString itemName(const QUuid &uuid, ClipboardDataSource source) const
    {
        return (source == ClipboardDataSource::snippets ? QStringLiteral("s") : QStringLiteral("h")) + m_ids.key(uuid);
    }

    // Stands in for the user's authentication. It opens a scripted call labelled with the item and
    // leaves it open until an "unlock" step ends it through endCall, so the session stays
    // suspended for as long as the script wants. The request is ignored, which is why scripts may
    // pass an empty one.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid uuid, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken token)
    {
        m_tokens.append(token);
        return m_unlocks.call(itemName(uuid, source));
    }
    // The same for loading details. The token is ignored here, so cancelling an operation does not
    // end its open load; the script still has to answer it.
    QCoro::Task<Details> load(ItemAccess access, CancellationToken)
    {
        return m_loads.call(itemName(access.id(), access.source()));
    }

    // Builds what a load answers with. The record carries the same id the session asked for; only
    // the secure flag comes from the step.
    ClipboardEntryDetails details(const QString &item, bool secure)
    {
        ClipboardRecord record;
        record.id = id(item);
        record.isSecure = secure;
        if (collection(item) == ClipboardDataSource::history)
            return ClipboardEntryDetails(ClipboardItemRecord::history(record), std::nullopt);
        // A snippet carries the update time of the last "library" step that listed it, or second 1
        // if none did. An item loaded before "library sC:5:secure" is thus dated 1 and looks
        // outdated against the snapshot, while one loaded after it is dated 5 and matches.
        SnippetRecord stored{record, {}, m_updated.value(item.mid(1), QDateTime::fromSecsSinceEpoch(1)), {}};
        return ClipboardEntryDetails(ClipboardItemRecord::snippet(stored), std::nullopt);
    }

    // Registers an outcome and a cancellation source under the operation's name. It must run
    // before token(), which dereferences the source. Using a name again replaces both entries, and
    // the earlier operation can then no longer be checked or cancelled.
    std::shared_ptr<Outcome> start(const QString &name)
    {
        const auto outcome = std::make_shared<Outcome>();
        m_outcomes.insert(name, outcome);
        m_sources.insert(name, std::make_shared<CancellationSource>());
        return outcome;
    }
    CancellationToken token(const QString &name) const { return m_sources.value(name)->token(); }

    // Asks the session about every id the script has named so far, in both collections. An item
    // that is unlocked but has no cached details gets the suffix "(-)", so a reload in progress
    // can be seen.
    QString unlockedText() const
    {
        QStringList names;
        for (const auto &[key, uuid] : m_ids.asKeyValueRange()) {
            for (const ClipboardDataSource source : {ClipboardDataSource::history, ClipboardDataSource::snippets}) {
                if (!m_session.isUnlocked(uuid, source))
                    continue;
                QString name =
                    (source == ClipboardDataSource::snippets ? QStringLiteral("s") : QStringLiteral("h")) + key;
                if (!m_session.unlockedDetails(uuid, source))
                    name += QStringLiteral("(-)");
                names.append(name);
            }
        }
        // The map is walked by bare name, which would give "sC,sD,hE"; sorting the full names
        // gives "hE,sC,sD", the order the scripts write.
        std::sort(names.begin(), names.end());
        // The dash stands for an empty list because steps are split without empty words, so an
        // empty expectation could not be written clearly.
        return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(','));
    }

    // Carries out one step. Session calls run up to their first suspension before returning, so
    // the scripted call they open is already there for the next step to answer. Missing words are
    // not handled: w.at() requires the index to exist.
    void apply(const QStringList &w)
    {
        const QString &op = w.at(0);
        if (op == "begin") {
            m_session.beginPresentation(presentation(w.at(1)));
        } else if (op == "end") {
            m_session.endPresentation(presentation(w.at(1)));
        } else if (op == "endAll") {
            m_session.endAllPresentations();
        } else if (op == "lock") {
            // lock | lock hA (that collection) | lock A (both)
            if (w.size() == 1)
                m_session.lock();
            else if (w.at(1).size() > 1 && (w.at(1)[0] == 'h' || w.at(1)[0] == 's'))
                m_session.lock(id(w.at(1)), collection(w.at(1)));
            else
                m_session.lock(id(QStringLiteral("_") + w.at(1)));
        } else if (op == "auth") {
            // auth <op> <item>
            // Each operation's outcome, with its cancellation source, is made before its token is taken:
            // the order in which a call's arguments are evaluated is unspecified.
            const auto outcome = start(w.at(1));
            runAccess(m_session.authenticate(id(w.at(2)), collection(w.at(2)), {}, token(w.at(1))), outcome);
        } else if (op == "refresh") {
            const auto outcome = start(w.at(1));
            runDetails(m_session.refreshDetails(id(w.at(2)), collection(w.at(2)), token(w.at(1))), outcome);
        } else if (op == "reload") {
            const auto outcome = start(w.at(1));
            runVoid(m_session.reloadDetails(id(w.at(2)), collection(w.at(2)), token(w.at(1))), outcome);
        } else if (op == "reloadAll") {
            const auto outcome = start(w.at(1));
            runVoid(m_session.reloadUnlockedDetails(token(w.at(1))), outcome);
        } else if (op == "reconcile") {
            const auto outcome = start(w.at(1));
            // Reconciles against whatever snapshot the last "library" step left in m_library, so
            // that step has to come first unless the script wants no snapshot.
            runVoid(m_session.reconcileSnippets(&m_library, token(w.at(1))), outcome);
        } else if (op == "keep") {
            // keep <op> <item> <expected revision>
            const auto outcome = start(w.at(1));
            // The access is built directly, with no authentication before it, so only a load call
            // is opened and the unlock count stays as it was.
            runVoid(m_session.keepUnlocked(ItemAccess(nullptr, id(w.at(2)), collection(w.at(2))), w.at(3).toLongLong(),
                                           token(w.at(1))),
                    outcome);
        } else if (op == "cancel") {
            // The operation must have been started under this name. Its open scripted call remains
            // open, and the effect shows once a later step answers that call.
            m_sources.value(w.at(1))->cancel();
        } else if (op == "unlock" || op == "load") {
            // unlock <item> ok|none|fail|refused ; load <item> secure|plain|none|fail [newest]: the
            // oldest (or newest) open call for that item; "*" is any item
            endCall(op, w.at(1), w.at(2), w.size() > 3 && w.at(3) == "newest");
        } else if (op == "unlocked") {
            // unlocked <item>: authenticated and loaded at once
            auto outcome = std::make_shared<Outcome>();
            // Needs an item that is still locked: for an unlocked one authenticate answers at
            // once, opens no call, and the next line fails with "no open unlock". Each use adds
            // one to both call counts and one to the revision.
            runAccess(m_session.authenticate(id(w.at(1)), collection(w.at(1)), {}, {}), outcome);
            // The unlock has to end first, because the session asks for the details only after it
            // has the access.
            endCall(QStringLiteral("unlock"), w.at(1), QStringLiteral("ok"));
            endCall(QStringLiteral("load"), w.at(1), QStringLiteral("secure"));
            QVERIFY2(outcome->text == "access", qPrintable(m_step));
        } else if (op == "library") {
            // library sA:2:secure,sB:1:plain | library error
            libraryStep(w.at(1));
        } else if (op == "=") {
            // The words after the subject are joined again since some expectations contain a
            // space: "= counters 1 2" compares with "1 2".
            check(w.at(1), w.mid(2).join(QLatin1Char(' ')));
        } else {
            QFAIL(qPrintable("unknown step " + m_step));
        }
    }

    // Finds an unanswered call by label and returns its index, or -1. The search stops at the
    // first match for the oldest and runs to the end for the newest. With load 0 ended and loads 1
    // and 2 open for hA, "newest" gives 2 and the plain form gives 1.
    template <typename Calls> int openCall(Calls &calls, const QString &item, bool newest)
    {
        int found = -1;
        for (int i = 0; i < calls.count(); ++i) {
            if (!calls.hasEnded(i) && (item == "*" || calls.label(i) == item)) {
                found = i;
                if (!newest)
                    break;
            }
        }
        return found;
    }

    // Answers one open call and so resumes the session code waiting on it. Failing when no call is
    // open makes these steps checks as well: "load hA secure" also proves that the session asked
    // for hA. An answer word not listed in a branch counts as a failure with LoadFailure.
    void endCall(const QString &op, const QString &named, const QString &how, bool newest = false)
    {
        if (op == "unlock") {
            const int index = openCall(m_unlocks, named, newest);
            QVERIFY2(index >= 0, qPrintable("no open unlock: " + m_step));
            // The label is read back because the step may have said "*", which names no item; the
            // access must be for the item really asked for.
            const QString item = m_unlocks.label(index);
            if (how == "ok")
                m_unlocks.succeed(index, ItemAccess(nullptr, id(item), collection(item)));
            else if (how == "none")
                m_unlocks.succeed(index, std::nullopt);
            else if (how == "refused")
                m_unlocks.fail(index,
                               std::make_exception_ptr(ItemAuthenticationError(ItemAuthenticationError::Case::failed)));
            else
                m_unlocks.fail(index, std::make_exception_ptr(LoadFailure()));
            return;
        }
        const int index = openCall(m_loads, named, newest);
        QVERIFY2(index >= 0, qPrintable("no open load: " + m_step));
        const QString item = m_loads.label(index);
        if (how == "secure" || how == "plain")
            m_loads.succeed(index, details(item, how == "secure"));
        else if (how == "none")
            m_loads.succeed(index, std::nullopt);
        else
            m_loads.fail(index, std::make_exception_ptr(LoadFailure()));
    }

    // Makes the library reload and answers that reload in the same step. Each entry reads
    // item:seconds:protection, so "sC:5:secure" is the secure snippet C, updated at second 5.
    void libraryStep(const QString &spec)
    {
        // Taken before the reload starts: the number of calls so far is the index the reload's own
        // call will get.
        const int index = m_libraryLoads.count();
        auto outcome = std::make_shared<Outcome>();
        runVoid(reloadIgnoringResult(), outcome);
        if (spec == "error") {
            m_libraryLoads.fail(index);
            return;
        }
        QList<SnippetRecord> rows;
        for (const QString &entry : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            const QDateTime updated = QDateTime::fromSecsSinceEpoch(parts.at(1).toLongLong());
            // Remembered so that a later scripted load of this snippet carries the same time as
            // the snapshot.
            m_updated.insert(parts.at(0).mid(1), updated);
            ClipboardRecord record;
            record.id = id(parts.at(0));
            record.title = parts.at(0);
            record.isSecure = parts.at(2) == "secure";
            rows.append({record, {}, updated, {}});
        }
        m_libraryLoads.succeed(index, rows);
    }
    // Swallows the exception of "library error", since those scripts are about how the session
    // behaves afterwards and not about the library's own report.
    QCoro::Task<> reloadIgnoringResult()
    {
        try {
            co_await m_library.reload({});
        } catch (...) {
        }
    }

    // Compares one piece of state with the expected text. "counters", "unlocked", "presentations"
    // and "calls" are looked at first, so an operation under one of these names could not be
    // checked.
    void check(const QString &what, const QString &expected)
    {
        QString actual;
        if (what == "counters") {
            // Lock generation first, then revision. Unlocking one item gives "0 1", and a lock
            // after it gives "1 2", as a lock raises both.
            actual = QStringLiteral("%1 %2").arg(m_session.lockGeneration()).arg(m_session.revision());
        } else if (what == "unlocked") {
            actual = unlockedText();
        } else if (what == "presentations") {
            QStringList names;
            // This fixed order decides the text, whatever order the session keeps its
            // presentations in.
            static const char *all[] = {"clipboard", "editor", "openingEditor", "shortcut"};
            for (const char *name : all) {
                if (m_session.presentations().contains(presentation(QString::fromLatin1(name))))
                    names.append(QString::fromLatin1(name));
            }
            actual = names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(','));
        } else if (what == "calls") {
            // Counts every call opened so far, answered or not, so an unchanged number shows that
            // the session started nothing new.
            actual = QStringLiteral("%1 %2").arg(m_unlocks.count()).arg(m_loads.count());
        } else {
            // Without this check a misspelt operation name would give a null outcome to
            // dereference in the next line.
            QVERIFY2(m_outcomes.contains(what), qPrintable("no operation " + what));
            actual = m_outcomes.value(what)->text;
        }
        if (actual != expected)
            QFAIL(qPrintable(
                QStringLiteral("after \"%1\": %2 is \"%3\", expected \"%4\"").arg(m_step, what, actual, expected)));
    }

    test::ScriptedCalls<std::optional<ItemAccess>> m_unlocks;
    test::ScriptedCalls<Details> m_loads;
    // Must stay above m_library, which is constructed with its loader. Destruction runs the other
    // way, so the session goes first, then the library, then the scripted calls.
    test::ScriptedSnippetLoads m_libraryLoads;
    SnippetLibrary m_library;
    ItemUnlockSession m_session;
    QMap<QString, QUuid> m_ids;
    // Keyed by the bare name, like m_ids; filled by libraryStep and read by details().
    QMap<QString, QDateTime> m_updated;
    QMap<QString, std::shared_ptr<Outcome>> m_outcomes;
    QMap<QString, std::shared_ptr<CancellationSource>> m_sources;
    QList<CancellationToken> m_tokens;
    QString m_step;
};

// Steps are separated by a semicolon with a space on each side; without those spaces two steps
// would stay one.
void addScript(const char *name, const QString &script)
{
    QTest::newRow(name) << script.split(QStringLiteral(" ; "), Qt::SkipEmptyParts);
}

} // namespace

class TestItemUnlockSession : public QObject {
    Q_OBJECT

    test::PamServices m_pam;
    // A member, so the pools outlive the library and the session that overARealHistory builds on
    // them.
    WorkerPools m_pools;

    // A password request checked by PAM against a private configuration that lets anyone in.
    std::shared_ptr<ItemAuthenticationRequest> passwordRequest(std::shared_ptr<test::FakePasswordPrompt> prompt)
    {
        // Each call makes a new request with its own context, while the prompt is shared, so its
        // count covers all requests.
        return std::make_shared<ItemAuthenticationRequest>(
            ItemAuthenticationRequest::Method::password,
            std::make_shared<AuthenticationContext>(m_pam.settings(QStringLiteral("test-permit"), std::move(prompt))));
    }

private Q_SLOTS:
    // Qt Test runs none of the test functions if this fails, so an unusable PAM setup is reported
    // once here.
    void initTestCase() { QVERIFY(m_pam.isValid()); }

    void scripts_data()
    {
        // The name and type must match the QFETCH in scripts().
        QTest::addColumn<QStringList>("steps");
        // Presentations.
        addScript("the last presentation locks",
                  "unlocked hA ; begin clipboard ; begin editor ; = counters 0 1 ; end clipboard ; = counters 0 1 ; "
                  "= unlocked hA ; end editor ; = counters 1 2 ; = unlocked - ; = presentations -");
        addScript("ending a presentation never begun locks nothing",
                  "unlocked hA ; end shortcut ; = counters 0 1 ; = unlocked hA ; begin shortcut ; end clipboard ; "
                  "= counters 0 1 ; = presentations shortcut");
        // Unlike "end", this counts even with nothing open or unlocked.
        addScript("ending all always locks", "endAll ; = counters 1 1 ; endAll ; = counters 2 2");
        // Beginning the editor twice holds it once, so a single "end editor" is the last one and
        // locks.
        addScript("beginning unlocks nothing and keeps items",
                  "begin editor ; begin editor ; = presentations editor ; "
                  "unlocked sB ; end editor ; = unlocked - ; = counters 1 2");
        // Locks.
        addScript("a lock by id takes both collections",
                  "unlocked hA ; unlocked sA ; unlocked hB ; = counters 0 3 ; lock A ; = unlocked hB ; "
                  "= counters 1 4");
        // Even locking sZ, which was never unlocked, raises both counters: 1 3 becomes 2 4.
        addScript("a lock of one collection keeps the other",
                  "unlocked hA ; unlocked sA ; lock sA ; = unlocked hA ; = counters 1 3 ; lock sZ ; = counters 2 4 ; "
                  "lock ; = unlocked - ; = counters 3 5");
        // Authentication.
        addScript("an unlocked item answers at once",
                  "unlocked hA ; = calls 1 1 ; auth a hA ; = a access ; = calls 1 1 ; = counters 0 1");
        // The session still asks for the details after the lock, so the script has to answer that
        // load before the refusal shows.
        addScript("a lock while the user authenticates refuses the unlock",
                  "begin clipboard ; auth a hA ; end clipboard ; = counters 1 1 ; unlock hA ok ; load hA secure ; "
                  "= a cancelled ; = unlocked - ; = counters 1 1");
        // The lock is for hB, yet it refuses hA: a lock of any item counts against an unlock under
        // way.
        addScript("a lock while the details load refuses the unlock",
                  "auth a hA ; unlock hA ok ; lock hB ; load hA secure ; = a cancelled ; = unlocked -");
        addScript("a refused authentication stays a refusal",
                  "auth a hA ; unlock hA refused ; = a refused ; = counters 0 0 ; = unlocked -");
        addScript("a failing unlock or load is passed on",
                  "auth a hA ; unlock hA fail ; = a failed ; auth b hB ; unlock hB ok ; load hB fail ; = b failed ; "
                  "= counters 0 0");
        addScript("a missing or vanished item gives nothing",
                  "auth a hA ; unlock hA none ; = a none ; = calls 1 0 ; auth b hB ; unlock hB ok ; load hB none ; "
                  "= b none ; = unlocked - ; = counters 0 0");
        addScript("a cancelled authentication stores nothing",
                  "auth a hA ; unlock hA ok ; cancel a ; load hA secure ; = a cancelled ; = unlocked -");
        // Both unlock calls carry the label hA, so the first "ok" ends a's and the second ends
        // b's. Each store raises the revision, even for the same item.
        addScript("two authentications of one item: the later stores again",
                  "auth a hA ; auth b hA ; unlock hA ok ; unlock hA ok ; load hA secure ; = counters 0 1 ; "
                  "load hA secure ; = a access ; = b access ; = counters 0 2 ; = unlocked hA");
        // Refreshes.
        addScript("overlapping refreshes: only the later stores, both answer",
                  "unlocked hA ; refresh a hA ; refresh b hA ; load hA plain ; = a details:plain ; = unlocked hA ; "
                  "= counters 0 1 ; load hA secure ; = b details:secure ; = unlocked hA ; = counters 0 1");
        // An answer of "none" would lock the item if it came from the latest refresh; here it is
        // outdated, so the counters stay at 0 1.
        addScript("overlapping refreshes ending in order: the older answers but does not lock",
                  "unlocked hA ; refresh a hA ; refresh b hA ; load hA none ; = a none ; = unlocked hA ; "
                  "load hA secure ; = b details:secure ; = counters 0 1");
        addScript("a refresh finding the item gone locks it",
                  "unlocked hA ; refresh a hA ; load hA none ; = a none ; = unlocked - ; = counters 1 2");
        addScript("a refresh finding the item unprotected locks it and answers its details",
                  "unlocked sA ; refresh a sA ; load sA plain ; = a details:plain ; = unlocked - ; = counters 1 2");
        addScript("a refresh of a locked item loads nothing", "refresh a hA ; = a none ; = calls 0 0");
        // The counters go 0 1, then 1 2 with the lock, then 1 3 with the new unlock. "newest"
        // answers b's load first; the old refresh then gets plain details, which neither reach its
        // caller nor lock the item.
        addScript("a refresh across a lock and a new unlock stores nothing",
                  "unlocked hA ; refresh a hA ; lock ; auth b hA ; unlock hA ok ; load hA secure newest ; "
                  "= b access ; load hA plain ; = a none ; = unlocked hA ; = counters 1 3");
        addScript("a failed refresh keeps the cached details",
                  "unlocked hA ; refresh a hA ; load hA fail ; = a failed ; = unlocked hA ; refresh b hA ; "
                  "load hA secure ; = b details:secure");
        addScript("a cancelled refresh answers nothing and changes nothing",
                  "unlocked hA ; refresh a hA ; cancel a ; load hA none ; = a none ; = unlocked hA ; = counters 0 1");
        // Reloads.
        addScript("details are absent while they reload, the access stays",
                  "unlocked hA ; reload a hA ; = unlocked hA(-) ; load hA secure ; = a done ; = unlocked hA");
        // Differs from a failed refresh, which keeps the cached details: a reload has dropped them
        // before loading.
        addScript("a failed reload leaves the entry without details",
                  "unlocked hA ; reload a hA ; load hA fail ; = a done ; = unlocked hA(-) ; = counters 0 1");
        // Three unlocks make three loads and the refresh a fourth. Reloading all adds only hA's,
        // since hB is already loading and sC is a snippet, hence 3 5.
        addScript("reloading all: history items only, one at a time, skipping those loading",
                  "unlocked hA ; unlocked hB ; unlocked sC ; refresh r hB ; reloadAll a ; = unlocked hA(-),hB,sC ; "
                  "load hA secure ; = a done ; = calls 3 5 ; load hB secure ; = r details:secure");
        // One reload takes the loads from 2 to 3, and the second item is never asked for. "*"
        // leaves open which item comes first.
        addScript("reloading all stops when cancelled",
                  "unlocked hA ; unlocked hB ; reloadAll a ; = calls 2 3 ; cancel a ; load * secure ; = a done ; "
                  "= calls 2 3");
        // Recording again after a write.
        addScript("keeping an item unlocked after a write",
                  "keep a hA 0 ; load hA secure ; = a done ; = unlocked hA ; = counters 0 1");
        // The first keep has its load open when the lock comes, and the answer is dropped. The
        // second passes 0 when the counters are already 1 1, so it ends without a load.
        addScript("a lock since the write keeps nothing",
                  "keep a hA 0 ; lock ; load hA secure ; = unlocked - ; = counters 1 1 ; keep b hB 0 ; = calls 0 1");
        addScript("an unprotected or vanished item is not kept",
                  "keep a hA 0 ; load hA plain ; keep b hB 0 ; load hB none ; keep c hC 0 ; load hC fail ; "
                  "= unlocked - ; = counters 0 0");
        // Reconciliation with the snippet library.
        addScript("no snapshot or an error: nothing changes",
                  "unlocked sA ; reconcile a ; = a done ; = unlocked sA ; library error ; reconcile b ; = b done ; "
                  "= unlocked sA ; = calls 1 1");
        // Five unlocks give 0 5. sA is missing and sB is plain, so two locks make it 2 7. sC was
        // loaded with time 1 and is now 5, which costs the sixth load; sD is still 1, and hE is
        // not a snippet. The reload leaves the revision alone.
        addScript("a deleted or unprotected snippet is locked, an edited one reloaded, an unchanged one kept",
                  "unlocked sA ; unlocked sB ; unlocked sC ; unlocked sD ; unlocked hE ; "
                  "library sB:1:plain,sC:5:secure,sD:1:secure ; reconcile a ; load sC secure ; = a done ; "
                  "= unlocked hE,sC,sD ; = counters 2 7 ; = calls 5 6");
        // Both snippets are outdated, so two loads would be due. The second snapshot arrives
        // during the first of them, and the other is not started: 2 3.
        addScript("a newer snapshot stops the reconciliation",
                  "unlocked sA ; unlocked sB ; library sA:3:secure,sB:3:secure ; reconcile a ; "
                  "library sA:4:secure,sB:4:secure ; load * secure ; = a done ; = calls 2 3");
    }
    void scripts()
    {
        QFETCH(QStringList, steps);
        // A new Script for each row, so counters start at 0 0 and no id or open call carries over.
        Script script;
        script.run(steps);
    }

    // Over a real history in an encrypted store: a secure snippet unlocks with the password; the
    // reconciliation locks it once it is unprotected or deleted; the last presentation locks all;
    // a lock while the user authenticates stores nothing.
    void overARealHistory()
    {
        test::TemporaryHistory temporary(ClipboardStorage::disk);
        const std::shared_ptr<ClipboardHistory> history = temporary.history();
        const auto save = [&](const QString &name) {
            return test::offGuiThread([&] {
                return history->store()->snippets().saveSnippet(std::nullopt, name,
                                                                {ClipboardItem::fromText(name + " text")}, {}, true,
                                                                SnippetShortcutUpdate::set(std::nullopt));
            });
        };
        const SnippetRecord first = save(QStringLiteral("First")), second = save(QStringLiteral("Second"));
        SnippetLibrary library(history, SnippetLibrary::loadSnippetItems(history, m_pools.data));
        // Unlocking gets the pool for waits and loading the pool for data, so a user taking time
        // over the password does not hold up the data work.
        ItemUnlockSession session(history, ItemUnlockSession::unlockThroughHistory(history, m_pools.waits),
                                  ItemUnlockSession::loadAccessDetails(m_pools.data));
        const auto prompt = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        // Runs the event loop until the authentication has ended. The result is an optional
        // access, so QVERIFY on it tests that one was granted.
        const auto unlock = [&](const SnippetRecord &snippet) {
            return QCoro::waitFor(
                session.authenticate(snippet.id(), ClipboardDataSource::snippets, passwordRequest(prompt), {}));
        };
        // Opened first so that ending it further down ends the last presentation and locks.
        session.beginPresentation(Presentation::editor);

        QVERIFY(unlock(first));
        QVERIFY(unlock(second));
        // One question for each snippet: unlocking the first does not cover the second.
        QCOMPARE(prompt->askCount(), 2);
        QCOMPARE(session.unlockedDetails(first.id(), ClipboardDataSource::snippets)->items,
                 QList{ClipboardItem::fromText("First text")});
        QVERIFY(!session.isUnlocked(first.id(), ClipboardDataSource::history));

        // Unprotected elsewhere: the next reconciliation locks it; the other one stays.
        test::offGuiThread([&] {
            history->store()->snippets().renameSnippet(first.id(), QStringLiteral("First"), false,
                                                       SnippetShortcutUpdate::unchanged());
        });
        // The reconciliation works from the library's snapshot, so the library must reload after
        // the write; otherwise it would still list the snippet as secure.
        QCoro::waitFor(library.reload({}));
        QCoro::waitFor(session.reconcileSnippets(&library, {}));
        QVERIFY(!session.isUnlocked(first.id(), ClipboardDataSource::snippets));
        QVERIFY(session.isUnlocked(second.id(), ClipboardDataSource::snippets));
        // Deleted: locked as well.
        test::offGuiThread([&] { history->deleteSnippet(second.id()); });
        QCoro::waitFor(library.reload({}));
        QCoro::waitFor(session.reconcileSnippets(&library, {}));
        QVERIFY(!session.isUnlocked(second.id(), ClipboardDataSource::snippets));

        // The last presentation locks everything.
        const SnippetRecord third = save(QStringLiteral("Third"));
        QVERIFY(unlock(third));
        session.endPresentation(Presentation::editor);
        QVERIFY(!session.isUnlocked(third.id(), ClipboardDataSource::snippets));

        // A lock while the user authenticates: the user is asked and says yes, nothing is stored.
        auto outcome = std::make_shared<Outcome>();
        // Not waited for: the call returns once the authentication is suspended, and the lock
        // follows before the event loop runs again.
        runAccess(session.authenticate(third.id(), ClipboardDataSource::snippets, passwordRequest(prompt), {}),
                  outcome);
        session.lock();
        QTRY_COMPARE_WITH_TIMEOUT(outcome->text, QStringLiteral("cancelled"), 30000);
        // First, second, and third twice: the last unlock did reach the user, so the cancellation
        // came from the lock and not from a skipped question.
        QCOMPARE(prompt->askCount(), 4);
        QVERIFY(!session.isUnlocked(third.id(), ClipboardDataSource::snippets));
    }

    // Observers of the counters are told of each change; begin notifies even for an open surface.
    void notifications()
    {
        Script script;
        ItemUnlockSession &session = script.session();
        QSignalSpy presentations(&session, &ItemUnlockSession::presentationsChanged);
        QSignalSpy revisions(&session, &ItemUnlockSession::revisionChanged);
        QSignalSpy locks(&session, &ItemUnlockSession::lockGenerationChanged);
        session.beginPresentation(Presentation::clipboard);
        session.beginPresentation(Presentation::clipboard);
        QCOMPARE(presentations.count(), 2);
        // Nothing is unlocked here, yet the lock still sends each of the two signals once.
        session.lock();
        QCOMPARE(locks.count(), 1);
        QCOMPARE(revisions.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestItemUnlockSession)
#include "tst_itemunlocksession.moc"
