// The Advanced settings page over a settings file of the test and a telemetry client with a fake
// backend, offscreen: what each stored state shows, what each control writes, and Restore Defaults
// with consent given and withdrawn.
#include "app/detail/DetailStrings.h"
#include "app/settings/AdvancedPage.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/settings/SettingsResetButton.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/SettingsSection.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/StandardMetatypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

// The keys are spelled out here instead of being taken from the application, so a key renamed
// there makes these tests fail rather than silently losing what users have stored.
const QString kSwap = QStringLiteral("swapMenuBarClicks");
const QString kCompatibility = QStringLiteral("useCompatibilityCapture");
const QString kLimit = QStringLiteral("maximumTextLength");
const QString kConsent = QStringLiteral("shareUsageAnalyticsAndDiagnostics");
// The footer names the click that opens the menu, so it reads opposite to the check box: with
// "Left-click to toggle clipboard" unchecked, the left click opens the menu and this text is
// expected.
const QString kLeftOpensMenu = QStringLiteral("Left-click opens the menu. Right-click toggles the clipboard.");
const QString kRightOpensMenu = QStringLiteral("Right-click opens the menu.");

// The member order matters. The settings file lies in the folder, the telemetry takes the settings
// and the backend, and the page is handed both. Members are destroyed in reverse, so the page goes
// first, while everything it was given still exists.
struct PageFixture {
    PageFixture() = default;
    // The page as the window makes it: over the stored settings read now.
    AdvancedPage *open(bool showsAnalytics = true)
    {
        // The inputs are read at this moment, so a test has to store its values before calling
        // open(). A second call deletes the previous page once the new one is built, and pointers
        // taken from the old page must not be used after it.
        page.reset(new AdvancedPage(defaults, SettingsPageInputs::read(defaults), &telemetry, showsAnalytics));
        return page.get();
    }
    QStringList headers() const
    {
        QStringList result;
        // A section without a header gives an empty string instead of being skipped, so positions
        // in this list match the indexes into sections().
        for (const SettingsSection *section : page->form()->sections())
            result.append(section->headerLabel() ? section->headerLabel()->text() : QString());
        return result;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, backend};
    std::unique_ptr<AdvancedPage> page;
};

} // namespace

// Each test builds its own PageFixture with a fresh folder, so no stored value passes from one
// test or data row to the next. Writes are observed through UserDefaults::changed, whose first
// argument is the key.
class TestAdvancedPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionsAndOptions()
    {
        PageFixture fixture;
        AdvancedPage *page = fixture.open();
        // The comparison fixes the order as well as the names, and the footer checks at indexes 2
        // and 3 rely on it: Recording and Clipboard. Without the Privacy section each index would
        // be one lower.
        QCOMPARE(fixture.headers(), (QStringList{"Privacy", "Tray Icon", "Recording", "Clipboard"}));
        QVERIFY(page->analyticsToggle());
        QCOMPARE(page->analyticsToggle()->toggle()->text(), QStringLiteral("Help improve Lumetra"));
        QCOMPARE(page->clickToggle()->text(), QStringLiteral("Left-click to toggle clipboard"));
        QCOMPARE(page->compatibilityToggle()->text(), QStringLiteral("Use compatibility capture"));
        QCOMPARE(page->form()->sections().at(2)->footerLabel()->text(),
                 QStringLiteral("Enable only if some clipboard content isn\u2019t being captured. Uses periodic "
                                "clipboard checks for compatibility."));
        QCOMPARE(page->form()->sections().at(3)->footerLabel()->text(),
                 QStringLiteral("Skip new clips whose text exceeds this limit. Image and file sizes aren\u2019t "
                                "limited."));
        QStringList labels;
        QList<qint64> values;
        // Labels and values are collected in one pass, so the same index in both lists means the
        // same item; index 2, for example, is "200,000 characters".
        for (int i = 0; i < page->textLimit()->count(); ++i) {
            labels.append(page->textLimit()->itemText(i));
            values.append(page->textLimit()->itemData(i).value<qint64>());
        }
        // Grouped: the tests run in the C locale, which groups as American English does.
        QCOMPARE(labels,
                 (QStringList{"50,000 characters", "100,000 characters", "200,000 characters", "500,000 characters",
                              "1,000,000 characters", "10,000,000 characters", "No limit"}));
        // The values are held against the application's own list, but the labels above are
        // literal. A new option therefore needs a new label there, and may shift the indexes used
        // in storedStates_data.
        QCOMPARE(values, ClipboardPreferences::maximumTextLengthOptions());
        QCOMPARE(page->findChildren<SettingsResetButton *>().size(), 1);

        // Without an endpoint for usage data the consent is not offered.
        page = fixture.open(false);
        QCOMPARE(page->analyticsToggle(), nullptr);
        // The accessor returning null would not rule out a toggle that was still built, so the
        // page's whole widget tree is searched too.
        QVERIFY(!page->findChild<AnalyticsToggle *>());
        QCOMPARE(fixture.headers(), (QStringList{"Tray Icon", "Recording", "Clipboard"}));
    }

    // The limits' numbers are grouped by the locale; the C locale groups as American English does.
    void limitsAreGroupedByTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringLiteral("200,000 characters");
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("200.000 characters");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("200,000 characters");
        // This locale is made from a name rather than by QLocale::c(), and has to give the same
        // grouping.
        QTest::newRow("C.UTF-8") << QLocale(QStringLiteral("C.UTF-8")) << QStringLiteral("200,000 characters");
    }
    void limitsAreGroupedByTheLocale()
    {
        QFETCH(QLocale, locale);
        // QTEST compares with the "shown" column of the current row, which is why that column is
        // not fetched.
        QTEST(detail::groupedCountText("%lld characters", 200000, locale), "shown");
        // Three digits stay below the first group, so no separator may appear in any of the
        // locales.
        QCOMPARE(detail::groupedNumber(999, locale), QStringLiteral("999"));
    }

    // What the page shows for what is stored; building it writes nothing.
    void storedStates_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("leftClickToggles");
        QTest::addColumn<bool>("compatibility");
        // The index in the combo box, where -1 means that no item is selected.
        QTest::addColumn<int>("limitIndex");
        QTest::addColumn<QString>("placeholder");
        // An empty optional means that the recorder applies no limit.
        QTest::addColumn<std::optional<qint64>>("recorderLimit");
        QTest::newRow("nothing stored") << QVariantMap() << false << false << 2 << QString()
                                        << std::optional<qint64>(200000);
        QTest::newRow("clicks swapped, compatibility on") << QVariantMap{{kSwap, true}, {kCompatibility, true}} << true
                                                          << true << 2 << QString() << std::optional<qint64>(200000);
        QTest::newRow("an option") << QVariantMap{{kLimit, qint64(50000)}} << false << false << 0 << QString()
                                   << std::optional<qint64>(50000);
        // A stored 0 stands for no limit: the last of the seven items, index 6, is selected and
        // the recorder's limit is empty.
        QTest::newRow("no limit") << QVariantMap{{kLimit, qint64(0)}} << false << false << 6 << QString()
                                  << std::optional<qint64>();
        // 300000 lies between two options, so no item is selected and the placeholder shows the
        // number, while the recorder still applies it.
        QTest::newRow("no option") << QVariantMap{{kLimit, qint64(300000)}} << false << false << -1
                                   << QStringLiteral("300,000 characters") << std::optional<qint64>(300000);
        // A negative number is not taken as "no limit"; the page and the recorder both fall back
        // to 200000, as when nothing is stored.
        QTest::newRow("negative") << QVariantMap{{kLimit, qint64(-5)}} << false << false << 2 << QString()
                                  << std::optional<qint64>(200000);
        QTest::newRow("text") << QVariantMap{{kLimit, QStringLiteral("lots")}} << false << false << 2 << QString()
                              << std::optional<qint64>(200000);
        // Text is not converted to a bool, so "yes" leaves the toggle off.
        QTest::newRow("toggles stored as text") << QVariantMap{{kSwap, QStringLiteral("yes")}} << false << false << 2
                                                << QString() << std::optional<qint64>(200000);
    }
    void storedStates()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, leftClickToggles);
        QFETCH(bool, compatibility);
        QFETCH(int, limitIndex);
        QFETCH(QString, placeholder);
        QFETCH(std::optional<qint64>, recorderLimit);
        PageFixture fixture;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QVERIFY(fixture.defaults.setValue(it.key(), *it));
        // The spy is made after the values are stored and before the page is opened, so it counts
        // exactly what building the page writes.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        AdvancedPage *page = fixture.open();
        QCOMPARE(page->clickToggle()->isChecked(), leftClickToggles);
        QCOMPARE(page->clickFooter()->text(), leftClickToggles ? kRightOpensMenu : kLeftOpensMenu);
        QCOMPARE(page->compatibilityToggle()->isChecked(), compatibility);
        QCOMPARE(page->textLimit()->currentIndex(), limitIndex);
        QCOMPARE(page->textLimit()->placeholderText(), placeholder);
        QCOMPARE(writes.count(), 0);
        // The recorder goes on using what is stored.
        QCOMPARE(ClipboardPreferences::loadMaximumTextLength(fixture.defaults), recorderLimit);
    }

    void eachControlWritesItsSetting()
    {
        PageFixture fixture;
        // Starting from a value that is no option makes the placeholder visible, so its
        // disappearance can be checked below.
        QVERIFY(fixture.defaults.setValue(kLimit, qint64(300000)));
        AdvancedPage *page = fixture.open();
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);

        page->clickToggle()->click();
        QCOMPARE(fixture.defaults.boolValue(kSwap), std::optional<bool>(true));
        QCOMPARE(page->clickFooter()->text(), kRightOpensMenu);
        page->clickToggle()->click();
        // Switching back stores false and keeps the key. An absent key would give an empty
        // optional and fail here; removing keys is left to Restore Defaults.
        QCOMPARE(fixture.defaults.boolValue(kSwap), std::optional<bool>(false));
        QCOMPARE(page->clickFooter()->text(), kLeftOpensMenu);

        page->compatibilityToggle()->click();
        QCOMPARE(fixture.defaults.boolValue(kCompatibility), std::optional<bool>(true));

        // Choosing "No limit" stores 0, and the placeholder of the value that was no option goes.
        page->textLimit()->setCurrentIndex(page->textLimit()->findText(QStringLiteral("No limit")));
        QCOMPARE(fixture.defaults.integerValue(kLimit), std::optional<qint64>(0));
        QCOMPARE(page->textLimit()->placeholderText(), QString());
        page->textLimit()->setCurrentIndex(1);
        QCOMPARE(fixture.defaults.integerValue(kLimit), std::optional<qint64>(100000));

        // One write per change, of its own key only.
        QStringList keys;
        // as_const keeps the range-for from detaching the spy's list.
        for (const QList<QVariant> &write : std::as_const(writes))
            keys.append(write.at(0).toString());
        // Two clicks on the first toggle, one on the second and two choices of a limit make five
        // writes, in the order they were made.
        QCOMPARE(keys, (QStringList{kSwap, kSwap, kCompatibility, kLimit, kLimit}));
        QVERIFY(!fixture.defaults.contains(kConsent));
    }

    // Restore Defaults, with consent withdrawn and given: where consent is offered (a build with an
    // endpoint), consent on first (notifying only when it changes); where it is not, consent stays
    // as it is. Then the three settings in order; the controls show the defaults and other settings
    // stay as they were.
    void restoreDefaults_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("showsAnalytics");
        QTest::newRow("consent withdrawn") << false << true;
        QTest::newRow("consent given") << true << true;
        QTest::newRow("consent withdrawn, not offered") << false << false;
        QTest::newRow("consent given, not offered") << true << false;
    }
    void restoreDefaults()
    {
        QFETCH(bool, consent);
        QFETCH(bool, showsAnalytics);
        PageFixture fixture;
        fixture.telemetry.start();
        fixture.telemetry.setEnabled(consent);
        QVERIFY(fixture.defaults.setValue(kSwap, true));
        QVERIFY(fixture.defaults.setValue(kCompatibility, true));
        QVERIFY(fixture.defaults.setValue(kLimit, qint64(300000)));
        // A setting that this page does not show, stored to prove that the reset leaves it alone.
        QVERIFY(fixture.defaults.setValue(QStringLiteral("historyPeriod"), QStringLiteral("oneWeek")));
        AdvancedPage *page = fixture.open(showsAnalytics);
        if (showsAnalytics)
            QCOMPARE(page->analyticsToggle()->toggle()->isChecked(), consent);
        // Starting the telemetry, setting the consent and opening the page may already have
        // reached the backend. Clearing here leaves just the calls caused by the reset.
        fixture.backend->calls.clear();
        QSignalSpy consentChanges(&fixture.telemetry, &AppTelemetry::enabledChanged);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);

        page->resetButton()->button()->click();

        // True in the "consent withdrawn" row alone. In the other three, consent is already given
        // or not offered, so neither a signal, a backend call nor a consent write is expected.
        const bool turnedOn = showsAnalytics && !consent;
        // Consent ends up off in one row only: withdrawn and not offered.
        QCOMPARE(fixture.telemetry.isEnabled(), consent || showsAnalytics);
        QCOMPARE(consentChanges.count(), turnedOn ? 1 : 0);
        QCOMPARE(fixture.backend->calls, turnedOn ? QStringList{QStringLiteral("setEnabled true")} : QStringList());
        QStringList keys;
        for (const QList<QVariant> &write : std::as_const(writes))
            keys.append(write.at(0).toString());
        // The keys in the order the reset changes them. With consent turned on its key comes
        // first, making four writes instead of three.
        QStringList expected{kCompatibility, kLimit, kSwap};
        if (turnedOn)
            expected.prepend(kConsent);
        QCOMPARE(keys, expected);
        // An absent key counts as consent given, so the check holds whether or not given consent
        // was ever stored.
        QCOMPARE(fixture.defaults.boolValue(kConsent).value_or(true), consent || showsAnalytics);
        // The reset removes the keys instead of storing default values, which leaves these
        // settings in the "nothing stored" state of storedStates.
        QVERIFY(!fixture.defaults.contains(kSwap));
        QVERIFY(!fixture.defaults.contains(kCompatibility));
        QVERIFY(!fixture.defaults.contains(kLimit));
        QCOMPARE(fixture.defaults.stringValue(QStringLiteral("historyPeriod")),
                 std::optional(QStringLiteral("oneWeek")));

        // The toggle exists only where consent is offered; otherwise analyticsToggle() is null.
        if (showsAnalytics)
            QVERIFY(page->analyticsToggle()->toggle()->isChecked());
        QVERIFY(!page->clickToggle()->isChecked());
        QVERIFY(!page->compatibilityToggle()->isChecked());
        QCOMPARE(page->clickFooter()->text(), kLeftOpensMenu);
        // The item's value is compared, not its index. With nothing selected, as before the reset,
        // the data would be invalid and convert to 0.
        QCOMPARE(page->textLimit()->currentData().value<qint64>(), qint64(200000));
        QCOMPARE(page->textLimit()->placeholderText(), QString());
        // Showing the defaults wrote nothing more.
        QCOMPARE(writes.count(), expected.size());
    }
};

// The class with Q_OBJECT is defined in this source rather than in a header, so its generated moc
// code has to be included after it.
QTEST_MAIN(TestAdvancedPage)
#include "tst_advancedpage.moc"
