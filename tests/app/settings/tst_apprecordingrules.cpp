// Applications named for the settings' lists and the per-application recording rules over a fake
// provider: the name order, cancellation, storing at every change, which changes refresh the named
// list, and refreshes that overlap (only the newest one publishes).
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/SourceAppResolution.h"
#include "app/tasks/WorkerPool.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeClipboardProvider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace lumetra;

namespace {

using Mode = RecordingMode;

// The next lookup of a chosen id waits until the test lets it go; later lookups pass.
class LookupGates {
public:
    // Arms one stop for this id, to be used up by the next lookup that reaches pass(). It must be
    // called before the lookup starts, or the lookup passes unheld. Arming an id twice still holds
    // one lookup, as the ids are a set.
    void holdNext(const QString &id)
    {
        std::lock_guard lock(m_mutex);
        m_toHold.insert(id);
    }
    // Frees a lookup already stopped in pass(). An id that is armed but not yet reached stays
    // armed, so a test waits for isHeld() before it calls this.
    void release(const QString &id)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held.remove(id);
        }
        // Workers stopped on different ids share the one condition, so all are woken and each
        // checks its own id again.
        m_changed.notify_all();
    }
    // Also drops the stops not yet reached, so no later lookup can get stuck. The fixture's
    // destructor depends on this to let the pool finish.
    void releaseAll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_toHold.clear();
            m_held.clear();
        }
        m_changed.notify_all();
    }
    // Called by the provider on the worker, before it answers.
    void pass(const QString &id)
    {
        // A unique_lock, because the wait below has to give up the mutex while it sleeps;
        // otherwise release() and isHeld() would block on the test's thread.
        std::unique_lock lock(m_mutex);
        // The removal uses up the stop. With "a" armed once, the first lookup of "a" waits here
        // and the second returns at once, which lets a newer refresh overtake an older one.
        if (!m_toHold.remove(id))
            return;
        m_held.insert(id);
        m_changed.notify_all();
        // The predicate covers spurious wakeups and those meant for another id: releasing "b"
        // wakes the worker held on "a", which finds "a" still in the set and sleeps again.
        m_changed.wait(lock, [&] { return !m_held.contains(id); });
    }
    // Polled with QTRY_VERIFY, so the event loop keeps running while a test waits for the worker
    // to arrive.
    bool isHeld(const QString &id)
    {
        std::lock_guard lock(m_mutex);
        return m_held.contains(id);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // An id moves from here to m_held inside pass(), in one locked step, so a test never sees it
    // missing from both in between.
    QSet<QString> m_toHold;
    QSet<QString> m_held;
};

// Keeps the order of the list, so comparing the result with a QStringList checks the sorting as
// well as the content.
QStringList ids(const QList<SourceApp> &apps)
{
    QStringList result;
    for (const SourceApp &app : apps)
        result.append(app.bundleID);
    return result;
}

QStringList names(const QList<SourceApp> &apps)
{
    QStringList result;
    for (const SourceApp &app : apps)
        result.append(app.name);
    return result;
}

// The rules model over a fake provider whose lookups can be held, and a settings file of its own.
struct RulesFixture {
    RulesFixture()
    {
        // The hook holds its own reference to the gates, so they stay valid for as long as the
        // provider keeps the hook, even for a lookup that ends late.
        provider->onAppName = [gates = gates](const QString &id) { gates->pass(id); };
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            provider->setAppName(id, SourceApp{id, id.toUpper() + QStringLiteral(" app")});
    }
    // The order matters. A worker still held in pass() would make waitForDone() wait forever, so
    // the gates open first. The model goes next, while the settings and the pool it was given
    // still exist.
    ~RulesFixture()
    {
        gates->releaseAll();
        delete model;
        pool.waitForDone();
    }
    // The fixture deletes the model in its destructor and keeps one pointer, so a test calls this
    // once. A second model over the same settings is built by the test itself.
    AppRecordingRulesModel *make(AppRecordingRules rules)
    {
        model = new AppRecordingRulesModel(provider, std::move(rules), defaults, pool, {});
        return model;
    }
    // The raw stored bytes. Unlike loadAppRecordingRules(), which answers an absent key with the
    // default rules, this tells a missing key from a stored empty map.
    std::optional<QByteArray> stored() const
    {
        return defaults.dataValue(ClipboardPreferences::Key::appRecordingRules);
    }

    // Declared first and so destroyed last: the settings file lies inside it.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // The overlap tests hold one lookup while a later refresh runs to its end, so one worker would
    // not be enough.
    WorkerPool pool{QStringLiteral("rules-test"), 4};
    std::shared_ptr<LookupGates> gates = std::make_shared<LookupGates>();
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    AppRecordingRulesModel *model = nullptr;
};

// Wraps the resolution so that a test can start it, act while it is suspended and then look at the
// result. The ids, provider and token are taken by value because the coroutine outlives the call's
// temporaries; what the pointers name must outlive the coroutine. The list is written before the
// flag, so a set flag means a finished list.
QCoro::Task<> resolveInto(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider, WorkerPool *pool,
                          CancellationToken token, QList<SourceApp> *apps, bool *done)
{
    const QList<SourceApp> resolved = co_await resolveSourceApps(ids, provider, *pool, token);
    *apps = resolved;
    *done = true;
}

// The same wrapper for a refresh. The flag is set even when a newer refresh has overtaken this
// one, because it marks the end of the coroutine and not a published list.
QCoro::Task<> refreshInto(AppRecordingRulesModel *model, CancellationToken token, bool *done)
{
    co_await model->refresh(token);
    *done = true;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like it with _data supplies its rows.
// Each test builds its own provider, pool and, where needed, settings file, so no state passes
// from one to the next.
class TestAppRecordingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolution_data()
    {
        QTest::addColumn<QList<SourceApp>>("known");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("listed");
        // Compared as plain text, "App 10" would come before "App 2", since '1' sorts below '2'.
        QTest::newRow("numbers by value")
            << QList<SourceApp>{{"x.ten", "App 10"}, {"x.two", "App 2"}, {"x.one", "App 1"}}
            << QStringList{"x.ten", "x.two", "x.one"} << QStringList{"App 1", "App 2", "App 10"};
        // By character code, "Beta" and "Gamma" would both come before "alpha".
        QTest::newRow("case does not decide")
            << QList<SourceApp>{{"x.beta", "Beta"}, {"x.alpha", "alpha"}, {"x.gamma", "Gamma"}}
            << QStringList{"x.beta", "x.alpha", "x.gamma"} << QStringList{"alpha", "Beta", "Gamma"};
        // Equal names must not merge two applications. Which of them comes first is left open, as
        // the test compares the ids as a set.
        QTest::newRow("one name, two applications") << QList<SourceApp>{{"x.one", "Editor"}, {"x.two", "Editor"}}
                                                    << QStringList{"x.one", "x.two"} << QStringList{"Editor", "Editor"};
        // With no name from the provider and none among the known defaults, the id itself becomes
        // the name and is sorted like any other.
        QTest::newRow("not installed") << QList<SourceApp>{{"x.known", "Known"}}
                                       << QStringList{"x.known", "org.example.Gone"}
                                       << QStringList{"Known", "org.example.Gone"};
        // The default rules' applications keep their names when not installed.
        QTest::newRow("default rules, not installed")
            << QList<SourceApp>{{"x.known", "Known"}}
            << QStringList{"org.keepassxc.KeePassXC", "org.gnome.seahorse.Application", "x.known"}
            << QStringList{"KeePassXC", "Known", "Passwords and Keys"};
        QTest::newRow("nothing asked") << QList<SourceApp>() << QStringList() << QStringList();
    }

    void resolution()
    {
        QFETCH(QList<SourceApp>, known);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, listed);
        WorkerPool pool(QStringLiteral("resolve-test"), 2);
        const auto provider = std::make_shared<test::FakeClipboardProvider>();
        for (const SourceApp &app : known)
            provider->setAppName(app.bundleID, app);
        // Turning the list into a set drops the asked order, so the order of the result can come
        // from the resolution alone.
        const QSet<QString> set(asked.cbegin(), asked.cend());
        // An extra result beside the list: the resolution adds the ids for which the provider had
        // no name.
        const auto unnamed = std::make_shared<QSet<QString>>();
        const QList<SourceApp> apps = test::await(resolveSourceApps(set, provider, pool, {}, unnamed));
        QCOMPARE(names(apps), listed);
        const QStringList listedIds = ids(apps);
        // The names alone could not show that both "Editor" applications are present; their ids
        // do.
        QCOMPARE(QSet<QString>(listedIds.cbegin(), listedIds.cend()), set);
        // One lookup per id, and none for an empty set.
        QCOMPARE(provider->appNameCount.load(), int(asked.size()));
        // Every id the provider could not name, and only those, counts as not installed.
        QSet<QString> expectedUnnamed;
        for (const SourceApp &app : apps) {
            // An application that was not given to the provider must carry its fallback name:
            // "KeePassXC" for org.keepassxc.KeePassXC, but the id itself for org.example.Gone.
            if (!known.contains(app)) {
                expectedUnnamed.insert(app.bundleID);
                QCOMPARE(app.name, ClipboardPreferences::Defaults::knownAppName(app.bundleID).value_or(app.bundleID));
            }
        }
        QCOMPARE(*unnamed, expectedUnnamed);
    }

    // The model tells the page which applications of its list are not installed.
    void installedFollowsTheProvider()
    {
        RulesFixture fixture;
        // The fixture's provider names just "a", "b" and "c", so both applications of the default
        // rules start as not installed.
        AppRecordingRulesModel *model = fixture.make(ClipboardPreferences::Defaults::appRecordingRules());
        test::await(model->refresh());
        QCOMPARE(names(model->recordingApps()), (QStringList{"KeePassXC", "Passwords and Keys"}));
        QVERIFY(!model->isInstalled(QStringLiteral("org.keepassxc.KeePassXC")));
        // The provider's name equals the fallback name, so the visible list stays the same and the
        // installed state is the one thing that differs.
        fixture.provider->setAppName(QStringLiteral("org.keepassxc.KeePassXC"),
                                     SourceApp{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")});
        QSignalSpy apps(model, &AppRecordingRulesModel::recordingAppsChanged);
        test::await(model->refresh());
        // Installed meanwhile: the same list, now installed, is published again.
        QCOMPARE(apps.count(), 1);
        QVERIFY(model->isInstalled(QStringLiteral("org.keepassxc.KeePassXC")));
        QVERIFY(!model->isInstalled(QStringLiteral("org.gnome.seahorse.Application")));
    }

    void resolutionCancelled()
    {
        WorkerPool pool(QStringLiteral("resolve-test"), 2);
        const auto provider = std::make_shared<test::FakeClipboardProvider>();
        const auto gates = std::make_shared<LookupGates>();
        provider->onAppName = [gates](const QString &id) { gates->pass(id); };
        // Armed before the resolution starts, so the lookup is sure to stop.
        gates->holdNext(QStringLiteral("x.held"));
        CancellationSource source;
        bool done = false;
        // Filled beforehand, so that an empty list at the end proves the cancelled resolution
        // delivered one.
        QList<SourceApp> apps{{QStringLiteral("stale"), QStringLiteral("Stale")}};
        QCoro::Task<> waiting = resolveInto({QStringLiteral("x.held")}, provider, &pool, source.token(), &apps, &done);
        // Waits until the worker is inside the lookup. An earlier cancel would test a resolution
        // that had not begun its work.
        QTRY_VERIFY(gates->isHeld(QStringLiteral("x.held")));
        // Cancelled before the gate opens; the other way round, the lookup could finish and
        // deliver its list first.
        source.cancel();
        gates->releaseAll();
        QTRY_VERIFY(done);
        QVERIFY(apps.isEmpty());

        // Off the GUI thread, a stop after a lookup ends the resolution with nothing.
        std::stop_source stop;
        // Replaces the gate hook. The stop is requested during the first lookup, and the blocking
        // call returns before the captured source goes out of scope.
        provider->onAppName = [&stop](const QString &) { stop.request_stop(); };
        QVERIFY(
            resolveSourceAppsBlocking({QStringLiteral("x.one"), QStringLiteral("x.two")}, *provider, stop.get_token())
                .isEmpty());
        // One lookup of x.held above and one here. A third would mean that the second id was still
        // asked after the stop.
        QCOMPARE(provider->appNameCount.load(), 2);
    }

    void startsFromTheStoredRules_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppRecordingRules>("rules");
        const AppRecordingRules defaults = ClipboardPreferences::Defaults::appRecordingRules();
        QTest::newRow("nothing stored") << QVariant() << defaults;
        // The content would decode to an empty map, but it is stored as text and not as bytes, so
        // it counts as nothing usable.
        QTest::newRow("a text, not data") << QVariant(QStringLiteral("{}")) << defaults;
        QTest::newRow("undecodable") << QVariant(QByteArray("{not json")) << defaults;
        // One unknown mode rejects the whole stored map, not just its own entry.
        QTest::newRow("an unknown mode") << QVariant(QByteArray("{\"a\":\"loud\"}")) << defaults;
        // An empty map is a valid choice of the user and is kept apart from an absent key.
        QTest::newRow("no rules") << QVariant(QByteArray("{}")) << AppRecordingRules();
        QTest::newRow("a rule") << QVariant(QByteArray("{\"org.example.odd_id-1\":\"ignore\"}"))
                                << AppRecordingRules{{QStringLiteral("org.example.odd_id-1"), Mode::ignore}};
    }

    void startsFromTheStoredRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppRecordingRules, rules);
        RulesFixture fixture;
        if (stored.isValid())
            QVERIFY(fixture.defaults.setValue(ClipboardPreferences::Key::appRecordingRules, stored));
        // Created after the stored value is written, so that the setup does not count as a write
        // of the model.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        AppRecordingRulesModel *model = fixture.make(ClipboardPreferences::loadAppRecordingRules(fixture.defaults));
        QCOMPARE(model->rules(), rules);
        // The names come with a refresh, and building the model starts none: the list is empty and
        // the generation is still 0.
        QVERIFY(model->recordingApps().isEmpty());
        QCOMPARE(model->refreshGeneration(), 0);
        // Reading writes nothing.
        QCOMPARE(writes.count(), 0);
    }

    void aChangeOfModesStoresWithoutRefreshing()
    {
        RulesFixture fixture;
        AppRecordingRulesModel *model = fixture.make({{QStringLiteral("a"), Mode::secure}});
        test::await(model->refresh());
        QCOMPARE(ids(model->recordingApps()), QStringList{"a"});
        QSignalSpy rules(model, &AppRecordingRulesModel::rulesChanged);
        QSignalSpy apps(model, &AppRecordingRulesModel::recordingAppsChanged);
        // The same id with another mode. The named list depends on the ids, so this must be stored
        // and announced without a new lookup.
        model->setRules({{QStringLiteral("a"), Mode::ignore}});
        QCOMPARE(rules.count(), 1);
        QCOMPARE(ClipboardPreferences::loadAppRecordingRules(fixture.defaults),
                 (AppRecordingRules{{QStringLiteral("a"), Mode::ignore}}));
        model->setMode(Mode::secure, QStringLiteral("a"));
        QCOMPARE(rules.count(), 2);
        QCOMPARE(model->rules().value(QStringLiteral("a")), Mode::secure);
        QCOMPARE(ClipboardPreferences::loadAppRecordingRules(fixture.defaults), model->rules());
        // The same map again tells nobody, and is still stored.
        fixture.defaults.remove(ClipboardPreferences::Key::appRecordingRules);
        // The key was just removed, so the bytes found below can only come from this call.
        model->setRules(model->rules());
        QCOMPARE(rules.count(), 2);
        QVERIFY(fixture.stored());
        // Gives a refresh queued by one of the changes the chance to start. The generation then
        // still stands at 1, from the explicit refresh at the top.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(model->refreshGeneration(), 1);
        QCOMPARE(apps.count(), 0);
    }

    void unknownIdsChangeNothing()
    {
        RulesFixture fixture;
        AppRecordingRulesModel *model = fixture.make({{QStringLiteral("a"), Mode::secure}});
        QSignalSpy rules(model, &AppRecordingRulesModel::rulesChanged);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        // The provider can name "b", but there is no rule for it: setMode() changes existing rules
        // and does not add one.
        model->setMode(Mode::ignore, QStringLiteral("b"));
        model->remove(QStringLiteral("b"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(rules.count(), 0);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(model->refreshGeneration(), 0);
        QCOMPARE(model->rules(), (AppRecordingRules{{QStringLiteral("a"), Mode::secure}}));
    }

    void theLastRuleRemovedStaysRemoved()
    {
        RulesFixture fixture;
        AppRecordingRulesModel *model = fixture.make(ClipboardPreferences::loadAppRecordingRules(fixture.defaults));
        QCOMPARE(model->rules(), ClipboardPreferences::Defaults::appRecordingRules());
        QSignalSpy apps(model, &AppRecordingRulesModel::recordingAppsChanged);
        // A copy of the keys, because each remove() changes the map they come from.
        const QList<QString> defaultIds = model->rules().keys();
        for (const QString &id : defaultIds)
            model->remove(id);
        // Stored as an empty map instead of removing the key, since an absent key would bring the
        // defaults back at the next start.
        QCOMPARE(fixture.stored(), std::optional<QByteArray>(QByteArray("{}")));
        // The rules are removed without returning to the event loop, and together they lead to a
        // single refresh. The list was empty before it and stays so, hence no signal.
        QTRY_COMPARE(model->refreshGeneration(), 1);
        QTRY_COMPARE(apps.count(), 0);
        // A new model over the same settings begins with no rules, not with the defaults.
        AppRecordingRulesModel next(fixture.provider, ClipboardPreferences::loadAppRecordingRules(fixture.defaults),
                                    fixture.defaults, fixture.pool, {});
        QVERIFY(next.rules().isEmpty());
        // Only the defaults put back remove the key.
        next.setRules(ClipboardPreferences::Defaults::appRecordingRules());
        QVERIFY(!fixture.stored());
    }

    void anEmptyRuleSetPublishesAnEmptyList()
    {
        RulesFixture fixture;
        AppRecordingRulesModel *model = fixture.make({{QStringLiteral("a"), Mode::secure}});
        // Publishes a list with one entry first; otherwise the empty list at the end would prove
        // nothing.
        test::await(model->refresh());
        QCOMPARE(model->recordingApps().size(), 1);
        model->remove(QStringLiteral("a"));
        QTRY_VERIFY(model->recordingApps().isEmpty());
    }

    void quickChangesPublishTheLastList()
    {
        RulesFixture fixture;
        AppRecordingRulesModel *model = fixture.make({});
        QSignalSpy apps(model, &AppRecordingRulesModel::recordingAppsChanged);
        fixture.gates->holdNext(QStringLiteral("a"));
        model->setRules({{QStringLiteral("a"), Mode::secure}});
        // The first refresh must have reached its lookup before the second change, or both changes
        // could fall into one refresh and nothing would overlap.
        QTRY_VERIFY(fixture.gates->isHeld(QStringLiteral("a")));
        model->setRules({{QStringLiteral("b"), Mode::secure}});
        QTRY_COMPARE(ids(model->recordingApps()), QStringList{"b"});
        // The first refresh, let go now, publishes nothing.
        fixture.gates->release(QStringLiteral("a"));
        // First the worker finishes, then the posted events bring its answer back to this thread.
        // Without both steps the checks below could run before a late list arrives.
        fixture.pool.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(ids(model->recordingApps()), QStringList{"b"});
        // Two refreshes were started, as the generation shows, but the list was announced once,
        // for "b".
        QCOMPARE(apps.count(), 1);
        QCOMPARE(model->refreshGeneration(), 2);
    }

    void overlappingRefreshes_data()
    {
        QTest::addColumn<bool>("windowFirst");
        QTest::newRow("the window's refresh, then a change's") << true;
        QTest::newRow("a change's refresh, then the window's") << false;
    }

    void overlappingRefreshes()
    {
        QFETCH(bool, windowFirst);
        RulesFixture fixture;
        const QString a = QStringLiteral("a");
        AppRecordingRulesModel *model = fixture.make({});
        // The refresh started first is held on "a" and reads the old name when let go; the one
        // started last ends first with the new name, and its list is the one that stays.
        fixture.gates->holdNext(a);
        bool windowDone = false;
        // Empty until the row's own moment to start the refresh, and kept to the end of the test
        // so the suspended task is not dropped.
        std::optional<QCoro::Task<>> window;
        if (windowFirst) {
            model->setRules({{a, Mode::secure}});
            // The stop armed above is for the other row. Here the first list must be published
            // undisturbed, and the stop is armed again for the window's refresh.
            fixture.gates->releaseAll();
            QTRY_COMPARE(names(model->recordingApps()), QStringList{"A app"});
            fixture.gates->holdNext(a);
            window.emplace(refreshInto(model, {}, &windowDone));
            QTRY_VERIFY(fixture.gates->isHeld(a));
            fixture.provider->setAppName(a, SourceApp{a, QStringLiteral("A new")});
            // Adds "b" because a change of the ids is what starts a refresh; setting "a" to
            // another mode would not.
            model->setRules({{a, Mode::secure}, {QStringLiteral("b"), Mode::secure}});
            QTRY_COMPARE(names(model->recordingApps()), (QStringList{"A new", "B app"}));
        } else {
            model->setRules({{a, Mode::secure}});
            QTRY_VERIFY(fixture.gates->isHeld(a));
            fixture.provider->setAppName(a, SourceApp{a, QStringLiteral("A new")});
            // The single stop is already used up by the change's refresh, so this lookup of "a"
            // passes and reads "A new".
            window.emplace(refreshInto(model, {}, &windowDone));
            QTRY_VERIFY(windowDone);
            QCOMPARE(names(model->recordingApps()), QStringList{"A new"});
        }
        // Set before the release: the held lookup has not been answered yet and will read this
        // name. If the older refresh published, "A old" would appear in the list.
        fixture.provider->setAppName(a, SourceApp{a, QStringLiteral("A old")});
        fixture.gates->release(a);
        fixture.pool.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // In the first row the window's refresh ends only after the release. It must end even
        // though its list is not used.
        QTRY_VERIFY(windowDone);
        QCOMPARE(names(model->recordingApps()).first(), QStringLiteral("A new"));
    }
};

QTEST_MAIN(TestAppRecordingRules)
#include "tst_apprecordingrules.moc"
