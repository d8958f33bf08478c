// The Typing page offscreen over its real models: the keycode-application list (stored states as a
// table, add, remove, code-point order, refreshes overtaken by changes), the delay conversion as a
// table, the delay control over stored values of every kind, the keycode section's rows and empty
// state and its naming as the list changes, the permission section over a permission model with
// fake functions, and the reset.
#include "app/settings/AppPickerButton.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/settings/SettingsResetButton.h"
#include "app/settings/TypingSettingsView.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/KeycodeTypingApps.h"
#include "app/typing/TypingStatusViews.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SettingsSection.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/CoroutineGate.h"
#include "support/FakeClipboardProvider.h"
#include "support/SettingsPageRig.h"
#include "support/StandardMetatypes.h"
#include "support/TestClock.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <semaphore>

using namespace lumetra;

namespace {

const QString kKeycodeKey = QStringLiteral("keycodeTypingApps");
const QString kDelayKey = QStringLiteral("typingIntervalMilliseconds");

QStringList storedList(const UserDefaults &defaults)
{
    QStringList ids;
    for (const QVariant &id : defaults.arrayValue(kKeycodeKey).value_or(QVariantList()))
        ids.append(id.toString());
    return ids;
}

QVariantList asArray(const QStringList &ids)
{
    QVariantList array;
    for (const QString &id : ids)
        array.append(id);
    return array;
}

// The permission model's five functions, as fakes.
struct FakePermission {
    bool trusted = false;
    bool settingsOpen = true;
    int settingsOpened = 0;
    AccessibilityPermissionModel::Functions functions()
    {
        AccessibilityPermissionModel::Functions f;
        f.checkAccess = [this] { return trusted; };
        f.needsFirstRequest = []() -> QCoro::Task<bool> { co_return false; };
        f.promptForAccess = [] {};
        f.openSettings = [this]() -> QCoro::Task<bool> {
            ++settingsOpened;
            co_return settingsOpen;
        };
        f.onRestart = []() -> QCoro::Task<> { co_return; };
        f.helpPage = QStringLiteral("/usr/share/lumetra/help/typing.html");
        return f;
    }
};

struct TypingSettingsModelFixture {
    explicit TypingSettingsModelFixture(std::optional<QVariant> stored = std::nullopt)
    {
        if (stored)
            defaults.setValue(kKeycodeKey, *stored);
        provider->setAppName(QStringLiteral("org.remmina.Remmina"),
                             SourceApp{QStringLiteral("org.remmina.Remmina"), QStringLiteral("Remmina")});
        provider->setAppName(QStringLiteral("org.example.Viewer"),
                             SourceApp{QStringLiteral("org.example.Viewer"), QStringLiteral("Aardvark Viewer")});
        model = std::make_unique<KeycodeTypingAppsModel>(defaults, provider, pool);
    }
    ~TypingSettingsModelFixture()
    {
        model.reset();
        pool.waitForDone();
    }
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    WorkerPool pool{QStringLiteral("typing-settings-test"), 2};
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    std::unique_ptr<KeycodeTypingAppsModel> model;
};

struct TypingSettingsPageFixture {
    explicit TypingSettingsPageFixture(bool withPermission = true)
    {
        permission =
            std::make_unique<AccessibilityPermissionModel>(fake.functions(), std::make_shared<test::TestClock>());
        const SettingsPageInputs inputs = SettingsPageInputs::read(models.defaults);
        page = new TypingSettingsView(withPermission ? permission.get() : nullptr, models.model.get(),
                                      inputs.typingInterval, models.defaults, rig.services(), {});
        page->resize(640, 900);
    }
    ~TypingSettingsPageFixture()
    {
        delete page;
        QCoreApplication::sendPostedEvents();
    }
    void show()
    {
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const KeycodeTypingAppRow *row : page->keycodeSection()->rows())
            names.append(row->nameLabel()->text());
        return names;
    }

    TypingSettingsModelFixture models;
    FakePermission fake;
    std::unique_ptr<AccessibilityPermissionModel> permission;
    test::SettingsPageRig rig;
    TypingSettingsView *page = nullptr;
};

} // namespace

class TestTypingSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the model starts with for each stored value: the one reader's rules, and nothing written.
    void storedLists_data()
    {
        QTest::addColumn<std::optional<QVariant>>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList builtIn{QStringLiteral("org.remmina.Remmina")};
        QTest::newRow("absent") << std::optional<QVariant>() << builtIn;
        QTest::newRow("empty array") << std::optional<QVariant>(QVariantList()) << QStringList();
        QTest::newRow("texts, unsorted, repeated")
            << std::optional<QVariant>(QVariantList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")})
            << QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("a non-text element")
            << std::optional<QVariant>(QVariantList{QStringLiteral("a"), qint64(4)}) << builtIn;
        QTest::newRow("a text, not an array") << std::optional<QVariant>(QStringLiteral("org.example.A")) << builtIn;
        QTest::newRow("a number") << std::optional<QVariant>(qint64(7)) << builtIn;
    }
    void storedLists()
    {
        QFETCH(std::optional<QVariant>, stored);
        QFETCH(QStringList, expected);
        TypingSettingsModelFixture fixture(stored);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        QCOMPARE(fixture.model->bundleIDs(), expected);
        QVERIFY(fixture.model->apps().isEmpty());
        QCOMPARE(writes.count(), 0);
        // Typing reads the same list (an empty one: no application is typed by key codes).
        QCOMPARE(KeycodeTypingApps::read(fixture.defaults), expected);
        QCOMPARE(KeycodeTypingApps::contains(fixture.defaults, QStringLiteral("org.remmina.Remmina")),
                 expected.contains(QStringLiteral("org.remmina.Remmina")));
    }

    // Adding merges, drops repetitions and sorts by code point; an add that changes nothing writes
    // the list again without notifying.
    void adding_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("notifies");
        const QString nonBmp = QStringLiteral("org.example.") + QString::fromUcs4(U"\U0001F600");
        const QString privateUse = QStringLiteral("org.example.") + QChar(0xE000);
        QTest::newRow("capital before small")
            << QStringList{QStringLiteral("org.example.b")} << QStringList{QStringLiteral("org.example.Z")}
            << QStringList{QStringLiteral("org.example.Z"), QStringLiteral("org.example.b")} << true;
        QTest::newRow("unsorted stored list sorted")
            << QStringList{QStringLiteral("c"), QStringLiteral("a")}
            << QStringList{QStringLiteral("b"), QStringLiteral("a")}
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << true;
        QTest::newRow("already listed") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                        << QStringList{QStringLiteral("b")}
                                        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << false;
        // UTF-16 would put the surrogate pair (0xD83D …) before U+E000; by code point it comes after.
        QTest::newRow("non-BMP by code point")
            << QStringList{nonBmp} << QStringList{privateUse} << QStringList{privateUse, nonBmp} << true;
        QTest::newRow("into an empty list") << QStringList() << QStringList{QStringLiteral("x"), QStringLiteral("x")}
                                            << QStringList{QStringLiteral("x")} << true;
    }
    void adding()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, added);
        QFETCH(QStringList, after);
        QFETCH(bool, notifies);
        TypingSettingsModelFixture fixture(QVariant(asArray(before)));
        QSignalSpy changed(fixture.model.get(), &KeycodeTypingAppsModel::bundleIDsChanged);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        fixture.model->add(added);
        QCOMPARE(fixture.model->bundleIDs(), after);
        QCOMPARE(storedList(fixture.defaults), after);
        QCOMPARE(changed.count(), notifies ? 1 : 0);
        QCOMPARE(writes.count(), 1);
    }

    void removing()
    {
        TypingSettingsModelFixture fixture;
        QSignalSpy changed(fixture.model.get(), &KeycodeTypingAppsModel::bundleIDsChanged);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        // Not listed: notified and written all the same.
        fixture.model->remove(QStringLiteral("org.example.Absent"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(storedList(fixture.defaults), QStringList{QStringLiteral("org.remmina.Remmina")});
        // The last one: an empty array is stored, and typing then uses no keycode application.
        fixture.model->remove(QStringLiteral("org.remmina.Remmina"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(fixture.defaults.arrayValue(kKeycodeKey).has_value());
        QVERIFY(storedList(fixture.defaults).isEmpty());
        QVERIFY(!KeycodeTypingApps::contains(fixture.defaults, QStringLiteral("org.remmina.Remmina")));
        // Every equal entry goes; the others keep their order.
        fixture.model->setBundleIDs(
            {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")});
        fixture.model->remove(QStringLiteral("c"));
        QCOMPARE(fixture.model->bundleIDs(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // Named by the provider, an application it does not know under its identifier, sorted by name;
    // a refresh overtaken by a change, or cancelled, leaves `apps` alone.
    void refreshing()
    {
        TypingSettingsModelFixture fixture(
            QVariant(QVariantList{QStringLiteral("org.remmina.Remmina"), QStringLiteral("org.example.Viewer"),
                                  QStringLiteral("org.example.NotInstalled")}));
        QVERIFY(!fixture.model->appsAreCurrent());
        test::await(fixture.model->refreshApps());
        QVERIFY(fixture.model->appsAreCurrent());
        const QList<SourceApp> named{
            {QStringLiteral("org.example.Viewer"), QStringLiteral("Aardvark Viewer")},
            {QStringLiteral("org.example.NotInstalled"), QStringLiteral("org.example.NotInstalled")},
            {QStringLiteral("org.remmina.Remmina"), QStringLiteral("Remmina")}};
        QCOMPARE(fixture.model->apps(), named);

        // Overtaken: the lookup is held while the list changes.
        std::counting_semaphore<16> entered(0), release(0);
        fixture.provider->onAppName = [&](const QString &) {
            entered.release();
            release.acquire();
        };
        bool done = false;
        QCoro::Task<> overtaken = fixture.model->refreshApps();
        auto settle = [&]() -> QCoro::Task<> {
            co_await std::move(overtaken);
            done = true;
        };
        QCoro::Task<> settling = settle();
        entered.acquire();
        fixture.model->remove(QStringLiteral("org.example.Viewer"));
        for (int i = 0; i < 3; ++i)
            release.release();
        QTRY_VERIFY(done);
        QCOMPARE(fixture.model->apps(), named);
        QVERIFY(!fixture.model->appsAreCurrent());

        // Cancelled before it ends.
        fixture.provider->onAppName = {};
        CancellationSource cancelled;
        cancelled.cancel();
        test::await(fixture.model->refreshApps(cancelled.token()));
        QCOMPARE(fixture.model->apps(), named);
        QSignalSpy changed(fixture.model.get(), &KeycodeTypingAppsModel::appsChanged);
        test::await(fixture.model->refreshApps());
        QCOMPARE(fixture.model->apps().size(), 2);
        QVERIFY(fixture.model->appsAreCurrent());
        QCOMPARE(changed.count(), 1);
    }

    // A list of 10,000 identifiers is read, added to and sorted.
    void aLongList()
    {
        QVariantList many;
        for (int i = 9999; i >= 0; --i)
            many.append(QStringLiteral("org.example.App%1").arg(i, 5, 10, QLatin1Char('0')));
        TypingSettingsModelFixture fixture{QVariant(many)};
        QCOMPARE(fixture.model->bundleIDs().size(), 10000);
        fixture.model->add({QStringLiteral("org.example.App00000")});
        QCOMPARE(fixture.model->bundleIDs().size(), 10000);
        QCOMPARE(fixture.model->bundleIDs().first(), QStringLiteral("org.example.App00000"));
        QCOMPARE(storedList(fixture.defaults).last(), QStringLiteral("org.example.App09999"));
    }

    void delayConversion_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<std::optional<qint64>>("stored");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << nan << std::optional<qint64>();
        QTest::newRow("infinite") << infinity << std::optional<qint64>();
        QTest::newRow("minus infinite") << -infinity << std::optional<qint64>();
        QTest::newRow("negative") << -20.0 << std::optional<qint64>(0);
        QTest::newRow("zero") << 0.0 << std::optional<qint64>(0);
        QTest::newRow("0.4") << 0.4 << std::optional<qint64>(0);
        QTest::newRow("0.5") << 0.5 << std::optional<qint64>(1);
        QTest::newRow("250") << 250.0 << std::optional<qint64>(250);
        QTest::newRow("999.5") << 999.5 << std::optional<qint64>(1000);
        QTest::newRow("10^9") << 1e9 << std::optional<qint64>(1000);
    }
    void delayConversion()
    {
        QFETCH(double, value);
        QFETCH(std::optional<qint64>, stored);
        QCOMPARE(storedTypingDelay(value), stored);
        if (stored)
            QCOMPARE(shownTypingDelay(*stored), double(*stored));
    }

    // The delay control over stored values of every kind: shown clamped, nothing written; a change
    // the person makes is stored.
    void delayControl_data()
    {
        QTest::addColumn<std::optional<QVariant>>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("absent") << std::optional<QVariant>() << 0;
        QTest::newRow("250") << std::optional<QVariant>(qint64(250)) << 250;
        QTest::newRow("as text") << std::optional<QVariant>(QStringLiteral("250")) << 0;
        QTest::newRow("negative") << std::optional<QVariant>(qint64(-40)) << 0;
        QTest::newRow("10^9") << std::optional<QVariant>(qint64(1000000000)) << 1000;
    }
    void delayControl()
    {
        QFETCH(std::optional<QVariant>, stored);
        QFETCH(int, shown);
        TypingSettingsPageFixture fixture;
        if (stored) {
            fixture.models.defaults.setValue(kDelayKey, *stored);
            delete fixture.page;
            fixture.page = new TypingSettingsView(fixture.permission.get(), fixture.models.model.get(),
                                                  SettingsPageInputs::read(fixture.models.defaults).typingInterval,
                                                  fixture.models.defaults, fixture.rig.services(), {});
        }
        QSignalSpy writes(&fixture.models.defaults, &UserDefaults::changed);
        fixture.show();
        TypingDelaySpinBox *box = fixture.page->delayBox();
        QCOMPARE(box->value(), shown);
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), 1000);
        QCOMPARE(box->singleStep(), 10);
        QVERIFY(!box->isGroupSeparatorShown());
        QCOMPARE(box->accessibleName(), QStringLiteral("Delay in milliseconds"));
        QCOMPARE(box->toolTip(), QStringLiteral("0–1,000 milliseconds; adjust by 10 milliseconds"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("%1 milliseconds").arg(shown));
        QCOMPARE(writes.count(), 0);
        QCOMPARE(fixture.models.defaults.value(kDelayKey), stored.value_or(QVariant()));

        // One step (down from the top of the range), as the person takes it: stored.
        const int step = shown == 1000 ? -1 : 1;
        box->stepBy(step);
        QCOMPARE(fixture.models.defaults.integerValue(kDelayKey), std::optional<qint64>(shown + 10 * step));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("%1 milliseconds").arg(shown + 10 * step));
        // 1000 shows without a group separator.
        box->setValue(1000);
        QCOMPARE(box->text(), QStringLiteral("1000"));
    }

    // Rows follow the named list, a loading row stands for it while it is being named; the empty
    // state follows the list itself; a row names its application.
    void keycodeSection()
    {
        TypingSettingsPageFixture fixture;
        KeycodeTypingAppsSection *section = fixture.page->keycodeSection();
        QVERIFY(section->pickerButton());
        QCOMPARE(section->pickerButton()->text(), QStringLiteral("Add Apps…"));
        QCOMPARE(section->pickerButton()->toolTip(), QStringLiteral("Add apps that use keycode typing"));
        QCOMPARE(section->section()->headerLabel()->text(), QStringLiteral("Keycode Mode"));
        QCOMPARE(section->pickerButton()->parentWidget(), section->section()->headerLabel()->parentWidget());
        // Not yet named: the loading row, neither rows nor the empty state.
        QVERIFY(section->rows().isEmpty());
        QVERIFY(!section->emptyState());
        QVERIFY(section->loadingLabel());
        QCOMPARE(section->loadingLabel()->text(), QStringLiteral("Looking up apps…"));
        fixture.show();
        QTRY_COMPARE(fixture.rowNames(), QStringList{QStringLiteral("Remmina")});
        QVERIFY(!section->loadingLabel());
        QCOMPARE(section->resolutionsStarted(), 1);
        const KeycodeTypingAppRow *row = section->rows().first();
        QCOMPARE(row->nameLabel()->toolTip(), QStringLiteral("org.remmina.Remmina"));
        QCOMPARE(row->removeButton()->text(), QStringLiteral("Remove"));
        QCOMPARE(row->removeButton()->accessibleName(), QStringLiteral("Remove Remmina from keycode mode"));
        QVERIFY(row->icon());
        QCOMPARE(row->icon()->width(), 28);

        // Added through the picker's callback: named again, sorted by name; one not installed
        // shows its identifier.
        fixture.models.model->add({QStringLiteral("org.example.Viewer"), QStringLiteral("org.example.Gone")});
        // Until they are named, the loading row stands for the list.
        QVERIFY(section->loadingLabel());
        QVERIFY(section->rows().isEmpty());
        QTRY_COMPARE(fixture.rowNames(), (QStringList{QStringLiteral("Aardvark Viewer"),
                                                      QStringLiteral("org.example.Gone"), QStringLiteral("Remmina")}));
        QCOMPARE(section->resolutionsStarted(), 2);

        // Removing the last one shows the empty state at once, before any naming.
        fixture.models.model->setBundleIDs({QStringLiteral("org.remmina.Remmina")});
        QTRY_COMPARE(fixture.rowNames(), QStringList{QStringLiteral("Remmina")});
        section->rows().first()->removeButton()->click();
        QVERIFY(section->rows().isEmpty());
        QVERIFY(section->emptyState());
        QCOMPARE(section->emptyState()->title(), QStringLiteral("No Keycode Apps"));
        QCOMPARE(section->emptyState()->description(),
                 QStringLiteral("Add apps that need physical keystrokes, such as remote desktop apps."));
        QVERIFY(storedList(fixture.models.defaults).isEmpty());
    }

    // A change of the list cancels the naming of the list before; hiding the page stops the naming.
    void namingFollowsTheList()
    {
        TypingSettingsPageFixture fixture;
        std::counting_semaphore<16> entered(0), release(0);
        std::atomic<bool> holding{true};
        fixture.models.provider->onAppName = [&](const QString &) {
            if (!holding)
                return;
            entered.release();
            release.acquire();
        };
        fixture.show();
        entered.acquire();
        // While the first naming waits, the list changes: the second naming wins.
        holding = false;
        fixture.models.model->setBundleIDs({QStringLiteral("org.example.Viewer")});
        release.release();
        QTRY_COMPARE(fixture.rowNames(), QStringList{QStringLiteral("Aardvark Viewer")});
        QCOMPARE(fixture.page->keycodeSection()->resolutionsStarted(), 2);
        // Hidden: a change draws the rows (the list) but starts no naming.
        fixture.page->hide();
        fixture.models.model->setBundleIDs({QStringLiteral("org.remmina.Remmina")});
        QCOMPARE(fixture.page->keycodeSection()->resolutionsStarted(), 2);
        fixture.show();
        QTRY_COMPARE(fixture.rowNames(), QStringList{QStringLiteral("Remmina")});
    }

    // Whether typing is available here, why not and what to do, and the one button to the help,
    // whatever the state (nothing to grant).
    void permissionSection_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("reason");
        QTest::newRow("available") << true << false << QStringLiteral("Available")
                                   << QStringLiteral("checkmark.circle.fill") << QString();
        QTest::newRow("wayland") << false << true << QStringLiteral("Not Available")
                                 << QStringLiteral("exclamationmark.circle")
                                 << QStringLiteral("Typing into other apps isn’t available in a Wayland session: its "
                                                   "apps don’t receive the keys Lumetra types. Log out and choose an "
                                                   "X11 session at the login screen.");
        QTest::newRow("no XTest") << false << false << QStringLiteral("Not Available")
                                  << QStringLiteral("exclamationmark.circle")
                                  << QStringLiteral("Typing into other apps isn’t available: this X server lacks the "
                                                    "XTest extension Lumetra types with. Log in to an X11 session "
                                                    "whose server has it.");
    }
    void permissionSection()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, wayland);
        QFETCH(QString, status);
        QFETCH(QString, symbol);
        QFETCH(QString, reason);
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        TypingSettingsPageFixture fixture;
        QVERIFY(!fixture.permission->isEnabled());
        fixture.fake.trusted = enabled;
        // Shown: the status is checked again.
        fixture.show();
        QCOMPARE(fixture.permission->isEnabled(), enabled);
        SettingsSection *section = fixture.page->form()->sections().last();
        QCOMPARE(section->headerLabel()->text(), QStringLiteral("Typing into Other Apps"));
        QCOMPARE(fixture.page->statusLabel()->text(), status);
        QCOMPARE(fixture.page->statusLabel()->symbol(), symbol);
        QCOMPARE(fixture.page->unavailableLabel() ? fixture.page->unavailableLabel()->text() : QString(), reason);
        QCOMPARE(fixture.page->permissionButton()->text(), QStringLiteral("Typing Help…"));
        // The help opens at once, without the window.
        fixture.page->permissionButton()->click();
        QTRY_COMPARE(fixture.fake.settingsOpened, 1);
        QVERIFY(!fixture.permission->isPresented());
        QVERIFY(!fixture.page->errorLine());
        qputenv("XDG_SESSION_TYPE", "x11");
    }

    // A help page that cannot be opened says so and where the page is, under a status that stays as
    // it is; it shows on the page only while the window is closed.
    void helpError()
    {
        TypingSettingsPageFixture fixture;
        fixture.fake.trusted = true;
        fixture.show();
        fixture.fake.settingsOpen = false;
        fixture.page->permissionButton()->click();
        QTRY_VERIFY(fixture.page->errorLine());
        QCOMPARE(fixture.page->errorLine()->text(), QStringLiteral("The typing help couldn’t be opened. Open it in a "
                                                                   "web browser: /usr/share/lumetra/help/typing.html"));
        QVERIFY(fixture.page->errorLine()->textLabel()->wordWrap());
        QCOMPARE(fixture.page->statusLabel()->text(), QStringLiteral("Available"));
        QVERIFY(!fixture.page->unavailableLabel());
        fixture.permission->present();
        fixture.fake.settingsOpen = false;
        test::await(fixture.permission->openAccessibilitySettings());
        QVERIFY(fixture.permission->settingsError().has_value());
        QVERIFY(!fixture.page->errorLine());
        fixture.permission->setPresented(false);
        QVERIFY(fixture.page->errorLine());
    }

    // The button is disabled while a request (started from the window) runs.
    void permissionButtonWhileBusy()
    {
        TypingSettingsPageFixture fixture;
        test::CoroutineGate gate;
        AccessibilityPermissionModel::Functions functions = fixture.fake.functions();
        functions.openSettings = [&]() -> QCoro::Task<bool> {
            // Held until the test lets it end.
            co_await test::passGate(&gate);
            co_return true;
        };
        delete fixture.page;
        fixture.permission =
            std::make_unique<AccessibilityPermissionModel>(functions, std::make_shared<test::TestClock>());
        fixture.page = new TypingSettingsView(fixture.permission.get(), fixture.models.model.get(), 0,
                                              fixture.models.defaults, fixture.rig.services(), {});
        fixture.show();
        bool done = false;
        auto request = [&]() -> QCoro::Task<> {
            co_await fixture.permission->requestAccess();
            done = true;
        };
        QCoro::Task<> requesting = request();
        QCOMPARE(fixture.permission->operation(), AccessibilityPermissionModel::Operation::requesting);
        QVERIFY(!fixture.page->permissionButton()->isEnabled());
        gate.open();
        QTRY_VERIFY(done);
        QVERIFY(fixture.page->permissionButton()->isEnabled());
    }

    // "Restore Defaults": a delay of 0 (written) and the built-in list, also written when it is
    // the list already (without notifying); the permission is not touched.
    void reset()
    {
        TypingSettingsPageFixture fixture;
        fixture.models.defaults.setValue(kDelayKey, qint64(300));
        fixture.models.model->setBundleIDs({QStringLiteral("org.example.Viewer")});
        fixture.show();
        fixture.page->findChild<SettingsResetButton *>()->button()->click();
        QCOMPARE(fixture.models.defaults.value(kDelayKey), QVariant(qint64(0)));
        QCOMPARE(fixture.page->delayBox()->value(), 0);
        QCOMPARE(storedList(fixture.models.defaults), QStringList{QStringLiteral("org.remmina.Remmina")});
        QTRY_COMPARE(fixture.rowNames(), QStringList{QStringLiteral("Remmina")});

        QSignalSpy changed(fixture.models.model.get(), &KeycodeTypingAppsModel::bundleIDsChanged);
        QSignalSpy writes(&fixture.models.defaults, &UserDefaults::changed);
        QSignalSpy presented(fixture.permission.get(), &AccessibilityPermissionModel::isPresentedChanged);
        fixture.page->reset();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(writes.count(), 2);
        QCOMPARE(presented.count(), 0);
    }

    // Without the permission model the page has no permission section; nothing crashes.
    void withoutPermission()
    {
        TypingSettingsPageFixture fixture(false);
        fixture.show();
        QVERIFY(!fixture.page->permissionButton());
        QCOMPARE(fixture.page->form()->sections().size(), 2);
    }
};

QTEST_MAIN(TestTypingSettings)
#include "tst_typingsettings.moc"
