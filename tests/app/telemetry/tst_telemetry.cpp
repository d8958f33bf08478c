// Usage events with their names and parameters, the analytics backend's calls over a recording
// client, the telemetry client's consent paths over a recording backend, and the analytics switch.
#include "app/items/ClipboardItemAction.h"
#include "app/telemetry/AnalyticsTelemetryBackend.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryEvent.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using Event = TelemetryEvent;
using Parameters = QMap<QString, QString>;

// The tests work on two layers, and each layer is checked against the text log of the fake below
// it. AnalyticsTelemetryBackend runs over FakeTelemetryClient, and AppTelemetry runs over
// FakeTelemetryBackend with a real UserDefaults file. Both fakes append a string per call to a
// list named calls, and the tests compare whole lists, so the order and number of calls matter as
// much as their content. Slots ending in _data supply the rows for the slot of the same name,
// which Qt Test runs once per row. The tests share no telemetry state, just the temporary folder
// and the counter that names settings files in it.
class TestTelemetry : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Qt Test runs the slots on one object, so this keeps growing across tests and rows and is not
    // reset between them.
    int m_settingsCount = 0;

    // Gives a store on a path this object has not used before: the first call names
    // settings-1.json, the second settings-2.json. With a fixed name, consent stored by one row of
    // start() could carry over into the next. The caller owns the store and must keep it alive as
    // long as the AppTelemetry built on it; the tests declare it first, so it is destroyed last.
    std::unique_ptr<UserDefaults> freshDefaults()
    {
        return std::make_unique<UserDefaults>(
            m_folder.filePath(QStringLiteral("settings-%1.json").arg(++m_settingsCount)));
    }

private Q_SLOTS:
    // Pins the raw string of the actions and the order in which allClipboardItemActions() yields
    // them. Adding, renaming or moving an action fails here until the list below is changed with
    // it.
    void itemActionRawValues()
    {
        // The raw value is not always the enumerator's spelling: delete_ carries an underscore
        // because delete is a C++ keyword, while its raw value is plain "delete".
        const QStringList expected = {"typeText",
                                      "copy",
                                      "unlock",
                                      "lock",
                                      "info",
                                      "newSnippet",
                                      "confirmDeleteSnippet",
                                      "share",
                                      "editContent",
                                      "toggleProtection",
                                      "duplicateSnippet",
                                      "convertToPlainText",
                                      "revertToRichText",
                                      "saveAsSnippet",
                                      "deleteSnippet",
                                      "reveal",
                                      "copyPath",
                                      "openURL",
                                      "showInFinder",
                                      "delete",
                                      "saveToFile"};
        QStringList raw;
        for (const ClipboardItemAction action : allClipboardItemActions()) {
            raw << toRaw(action);
            // The round trip also catches two actions sharing one raw string, since the lookup can
            // return just one of them and the other would fail here.
            QCOMPARE(clipboardItemActionFromRaw(toRaw(action)), action);
        }
        // Comparing after the loop finds a missing, extra or moved action, which the round trip
        // alone would let pass.
        QCOMPARE(raw, expected);
        // The lookup must match exactly. These near misses differ by a capital, the enumerator's
        // underscore, being empty, snake case and a trailing space, and the message of QVERIFY2
        // prints the one that was accepted.
        for (const char *other : {"Copy", "delete_", "", "type_text", "saveToFile "})
            QVERIFY2(!clipboardItemActionFromRaw(QString::fromLatin1(other)), other);
    }

    // Runs the same round trip and order check for four enums in turn. The list raw is reused, so
    // it has to be cleared before each next enum or the earlier values would stay in front.
    void payloadRawValues()
    {
        QStringList raw;
        for (const auto screen : allTelemetryScreens()) {
            raw << toRaw(screen);
            QCOMPARE(telemetryScreenFromRaw(toRaw(screen)), screen);
        }
        QCOMPARE(raw, QStringList({"welcome", "clipboard", "editor"}));
        raw.clear();
        for (const auto operation : allTelemetryOperations()) {
            raw << toRaw(operation);
            QCOMPARE(telemetryOperationFromRaw(toRaw(operation)), operation);
        }
        // Unlike the item actions, these raw values are in snake case, so storageOpen becomes
        // "storage_open".
        QCOMPARE(raw, QStringList({"storage_open", "storage_reset", "clipboard_action", "copy", "snippet_save",
                                   "typing", "search", "export"}));
        raw.clear();
        for (const auto outcome : allTelemetryOutcomes()) {
            raw << toRaw(outcome);
            QCOMPARE(telemetryOutcomeFromRaw(toRaw(outcome)), outcome);
        }
        QCOMPARE(raw, QStringList({"started", "succeeded", "failed", "cancelled"}));
        raw.clear();
        for (const auto feature : allTelemetryFeatures()) {
            raw << toRaw(feature);
            QCOMPARE(telemetryFeatureFromRaw(toRaw(feature)), feature);
        }
        QCOMPARE(raw, QStringList({"general", "snippets", "snippet_shortcuts", "reveal", "export", "typing"}));
        // Case names are not raw values.
        QVERIFY(!telemetryOperationFromRaw("storageOpen"));
        // snippetShortcuts is the enumerator's spelling; its raw value is "snippet_shortcuts".
        QVERIFY(!telemetryFeatureFromRaw("snippetShortcuts"));
        QVERIFY(!telemetryScreenFromRaw("Clipboard"));
        // An empty string yields no value rather than falling back to the first outcome.
        QVERIFY(!telemetryOutcomeFromRaw(""));
    }

    // The logLine column holds the event name, one space, then key=value pairs separated by
    // spaces. A column's type must be the same as the one QFETCH names in the test, which is why
    // both use the aliases Event and Parameters.
    void eventNamesAndParameters_data()
    {
        QTest::addColumn<Event>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Parameters>("parameters");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("screen") << Event::screenViewed(Event::Screen::clipboard) << "screen_view"
                                << Parameters{{"screen_name", "clipboard"}} << "screen_view screen_name=clipboard";
        // With two parameters the order in the log line counts. QMap iterates by sorted key, so
        // operation comes before outcome however the map was filled.
        QTest::newRow("storage open failed")
            << Event::operation(Event::Operation::storageOpen, Event::Outcome::failed) << "operation_result"
            << Parameters{{"operation", "storage_open"}, {"outcome", "failed"}}
            << "operation_result operation=storage_open outcome=failed";
        QTest::newRow("export operation")
            << Event::operation(Event::Operation::export_, Event::Outcome::cancelled) << "operation_result"
            << Parameters{{"operation", "export"}, {"outcome", "cancelled"}}
            << "operation_result operation=export outcome=cancelled";
        // The underscore of export_ belongs to the C++ name alone, export being a keyword, and
        // must not reach the parameter.
        QTest::newRow("export feature") << Event::featureUsed(Event::Feature::export_) << "feature_used"
                                        << Parameters{{"feature", "export"}} << "feature_used feature=export";
        QTest::newRow("snippet shortcuts feature")
            << Event::featureUsed(Event::Feature::snippetShortcuts) << "feature_used"
            << Parameters{{"feature", "snippet_shortcuts"}} << "feature_used feature=snippet_shortcuts";
        // The action's raw value is passed through as it is, so "typeText" is not turned into
        // snake case like the other payloads.
        QTest::newRow("action keeps its capitals")
            << Event::actionInvoked(ClipboardItemAction::typeText) << "clipboard_action_invoked"
            << Parameters{{"action", "typeText"}} << "clipboard_action_invoked action=typeText";
        QTest::newRow("delete action") << Event::actionInvoked(ClipboardItemAction::delete_)
                                       << "clipboard_action_invoked" << Parameters{{"action", "delete"}}
                                       << "clipboard_action_invoked action=delete";
        // The expected log line ends in a space: the separator after the name is written even when
        // no parameters follow. The other rows without parameters rely on the same format.
        QTest::newRow("app started") << Event::appStarted() << "app_started" << Parameters{} << "app_started ";
        QTest::newRow("onboarding") << Event::onboardingCompleted() << "onboarding_completed" << Parameters{}
                                    << "onboarding_completed ";
        QTest::newRow("snippet shortcut")
            << Event::snippetShortcutUsed() << "snippet_shortcut_used" << Parameters{} << "snippet_shortcut_used ";
        QTest::newRow("update check") << Event::updateCheck() << "update_check_requested" << Parameters{}
                                      << "update_check_requested ";
    }
    void eventNamesAndParameters()
    {
        QFETCH(Event, event);
        QFETCH(QString, name);
        QFETCH(Parameters, parameters);
        QFETCH(QString, logLine);
        QCOMPARE(event.name(), name);
        QCOMPARE(event.parameters(), parameters);
        // logLine is called on the class, so the format is checked without a client or a
        // configured backend.
        QCOMPARE(AnalyticsTelemetryBackend::logLine(event), logLine);
    }

    // Equality has to cover both the kind of event and its payload, so the pairs below differ in
    // one of these at a time.
    void eventEquality()
    {
        QCOMPARE(Event::operation(Event::Operation::copy, Event::Outcome::failed),
                 Event::operation(Event::Operation::copy, Event::Outcome::failed));
        QVERIFY(Event::operation(Event::Operation::copy, Event::Outcome::failed) !=
                Event::operation(Event::Operation::copy, Event::Outcome::succeeded));
        // typing exists as a feature and as an operation; the shared word must not make the two
        // events equal.
        QVERIFY(Event::featureUsed(Event::Feature::typing) !=
                Event::operation(Event::Operation::typing, Event::Outcome::started));
        // Both have empty parameters, so nothing but the kind of event tells them apart.
        QVERIFY(Event::appStarted() != Event::updateCheck());
    }

    // ---- the analytics backend ----

    void backendConfigure_data()
    {
        // enabled is the consent now, previous whether the run before had consent. Together they
        // decide what happens to reports left unsent by that run.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<QStringList>("calls");
        // Consent moves the analytics part alone; the three advertising parts stay denied in both
        // strings.
        const QString granted = "setConsent analytics=granted ad=denied adUserData=denied adPersonalization=denied";
        const QString denied = "setConsent analytics=denied ad=denied adUserData=denied adPersonalization=denied";
        // Unsent reports are sent when both flags are true and deleted in the other three rows.
        // That decision comes right after configure, before consent and collection are set.
        QTest::newRow("both on: reports sent")
            << true << true << QStringList{"configure", "sendUnsentReports", granted, "setCollection true"};
        QTest::newRow("previous run without consent")
            << true << false << QStringList{"configure", "deleteUnsentReports", granted, "setCollection true"};
        // Withdrawn consent outweighs a consenting previous run: the reports are deleted, and the
        // analytics data is reset as the last step.
        QTest::newRow("consent off now") << false << true
                                         << QStringList{"configure", "deleteUnsentReports", denied,
                                                        "setCollection false", "resetAnalyticsData"};
        // With consent off the previous flag changes nothing, so the calls equal those of the row
        // above.
        QTest::newRow("both off") << false << false
                                  << QStringList{"configure", "deleteUnsentReports", denied, "setCollection false",
                                                 "resetAnalyticsData"};
    }
    void backendConfigure()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, previous);
        QFETCH(QStringList, calls);
        test::FakeTelemetryClient client;
        AnalyticsTelemetryBackend backend(client);
        backend.configure(enabled, previous);
        QCOMPARE(client.calls, calls);
    }

    // Until configure() has run, the backend must not touch the client. A failed operation is the
    // strongest probe, because after configure() it would cause three calls: logEvent, log and
    // recordError.
    void backendIgnoresEverythingBeforeConfigure()
    {
        test::FakeTelemetryClient client;
        AnalyticsTelemetryBackend backend(client);
        backend.setEnabled(true);
        backend.send(Event::operation(Event::Operation::copy, Event::Outcome::failed));
        QCOMPARE(client.calls, QStringList());
    }

    void backendConsentChanges()
    {
        test::FakeTelemetryClient client;
        AnalyticsTelemetryBackend backend(client);
        backend.configure(true, true);
        // Drops the calls made by configure(), so the comparison below covers the two changes
        // alone.
        client.calls.clear();
        backend.setEnabled(false);
        backend.setEnabled(true);
        // Switching off denies consent, stops collection and resets the data; switching on grants
        // consent and restarts collection. Neither repeats configure or deals with unsent reports
        // again.
        QCOMPARE(client.calls,
                 QStringList({"setConsent analytics=denied ad=denied adUserData=denied adPersonalization=denied",
                              "setCollection false", "resetAnalyticsData",
                              "setConsent analytics=granted ad=denied adUserData=denied adPersonalization=denied",
                              "setCollection true"}));
    }

    // Every event sent here gives a logEvent and a log call, while recordError is added for the
    // first failure of an operation. The first storageOpen failure gives three calls, the second
    // two, the three other typing outcomes six, the typing failure three and the screen view two:
    // 16 in all.
    void backendReportsEachOperationsFirstFailure()
    {
        test::FakeTelemetryClient client;
        AnalyticsTelemetryBackend backend(client);
        backend.configure(true, false);
        client.calls.clear();
        using O = Event::Operation;
        backend.send(Event::operation(O::storageOpen, Event::Outcome::failed));
        backend.send(Event::operation(O::storageOpen, Event::Outcome::failed));
        // These come before the typing failure to show that other outcomes neither record an error
        // nor use up the operation's first failure.
        for (const auto outcome : {Event::Outcome::started, Event::Outcome::succeeded, Event::Outcome::cancelled})
            backend.send(Event::operation(O::typing, outcome));
        // Still recorded although storageOpen has already failed, so the first failure is tracked
        // per operation and not once for the backend.
        backend.send(Event::operation(O::typing, Event::Outcome::failed));
        backend.send(Event::screenViewed(Event::Screen::editor));
        const QString storage = "operation=storage_open outcome=failed";
        QCOMPARE(client.calls, QStringList({
                                   "logEvent operation_result " + storage,
                                   "log operation_result " + storage,
                                   "recordError Lumetra.storage_open 1",
                                   "logEvent operation_result " + storage,
                                   "log operation_result " + storage,
                                   "logEvent operation_result operation=typing outcome=started",
                                   "log operation_result operation=typing outcome=started",
                                   "logEvent operation_result operation=typing outcome=succeeded",
                                   "log operation_result operation=typing outcome=succeeded",
                                   "logEvent operation_result operation=typing outcome=cancelled",
                                   "log operation_result operation=typing outcome=cancelled",
                                   "logEvent operation_result operation=typing outcome=failed",
                                   "log operation_result operation=typing outcome=failed",
                                   "recordError Lumetra.typing 1",
                                   "logEvent screen_view screen_name=editor",
                                   "log screen_view screen_name=editor",
                               }));
    }

    // ---- the telemetry client and consent ----

    void start_data()
    {
        // The columns are QVariant because a row must be able to express a missing key and a value
        // of the wrong type, which a bool could not.
        QTest::addColumn<QVariant>("storedConsent");  // invalid: absent
        QTest::addColumn<QVariant>("storedPrevious"); // invalid: absent
        // The text reads "configure", then the current consent, then the previous run's consent.
        QTest::addColumn<QString>("configure");
        QTest::addColumn<bool>("previousAfter");
        QTest::addColumn<bool>("appStartedSent");
        // Without stored keys consent counts as on and the previous run as not consenting.
        // Starting then marks this run as consenting, hence previousAfter is true.
        QTest::newRow("first start") << QVariant() << QVariant() << "configure true false" << true << true;
        // A stored previous value of true is passed on as false when consent is off. It is also
        // overwritten with false, and app_started is not sent.
        QTest::newRow("consent off") << QVariant(false) << QVariant(true) << "configure false false" << false << false;
        QTest::newRow("consent kept") << QVariant(true) << QVariant(true) << "configure true true" << true << true;
        QTest::newRow("previous run without consent")
            << QVariant(true) << QVariant(false) << "configure true false" << true << true;
        // The string "no" is not converted to false; the default, on, applies instead.
        QTest::newRow("consent of another type counts as absent")
            << QVariant(QStringLiteral("no")) << QVariant(true) << "configure true true" << true << true;
        // The integer 1 is not converted to true either, so configure gets false for the previous
        // run.
        QTest::newRow("previous of another type reads false")
            << QVariant() << QVariant(qint64(1)) << "configure true false" << true << true;
    }
    void start()
    {
        QFETCH(QVariant, storedConsent);
        QFETCH(QVariant, storedPrevious);
        QFETCH(QString, configure);
        QFETCH(bool, previousAfter);
        QFETCH(bool, appStartedSent);
        auto defaults = freshDefaults();
        // The key is left out altogether for an invalid variant, so these rows test a missing key
        // and not a stored empty value.
        if (storedConsent.isValid())
            defaults->setValue(AppTelemetry::kConsentKey, storedConsent);
        if (storedPrevious.isValid())
            defaults->setValue(AppTelemetry::kPreviousSessionKey, storedPrevious);
        // The test shares ownership with AppTelemetry so that it can read the recorded calls
        // afterwards.
        auto backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry(*defaults, backend);
        QSignalSpy started(&telemetry, &AppTelemetry::startedChanged);

        telemetry.record(Event::appStarted()); // before start: dropped
        telemetry.start();
        telemetry.start(); // changes nothing
        QStringList expected{configure};
        // start() sends app_started itself, after configure. If the event recorded before the
        // start had been kept, the list would hold a second one.
        if (appStartedSent)
            expected << "send app_started";
        QCOMPARE(backend->calls, expected);
        // One signal for two calls of start() shows that the second returned without effect.
        QCOMPARE(started.count(), 1);
        QVERIFY(telemetry.isStarted());
        // Comparing with an optional tells a stored false from a missing key, so the test proves
        // that the value was really written.
        QCOMPARE(defaults->boolValue(AppTelemetry::kPreviousSessionKey), std::optional<bool>(previousAfter));
        // Start never writes the consent itself.
        QCOMPARE(defaults->value(AppTelemetry::kConsentKey), storedConsent);
    }

    // Follows one telemetry object through consent changes before and after its start, then opens
    // a second one on the same store to see what the next run would read.
    void consentChanges()
    {
        auto defaults = freshDefaults();
        auto backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry(*defaults, backend);
        QSignalSpy changed(&telemetry, &AppTelemetry::enabledChanged);
        QSignalSpy written(defaults.get(), &UserDefaults::changed);

        telemetry.setEnabled(true); // its current value: nothing at all
        QCOMPARE(changed.count(), 0);
        QCOMPARE(written.count(), 0);

        // Before start a change is persisted but not passed on.
        telemetry.setEnabled(false);
        QCOMPARE(defaults->boolValue(AppTelemetry::kConsentKey), std::optional<bool>(false));
        QCOMPARE(defaults->boolValue(AppTelemetry::kPreviousSessionKey), std::optional<bool>(false));
        QCOMPARE(backend->calls, QStringList());

        telemetry.setEnabled(true);
        telemetry.start();
        // Removes configure and app_started, which start() has just sent, so that the later list
        // shows the changes alone.
        backend->calls.clear();
        // Puts the previous key at a known true, so that the false expected after switching off
        // must come from setEnabled().
        defaults->setBool(AppTelemetry::kPreviousSessionKey, true);
        // written starts again from zero here while changed keeps counting, which explains the
        // different totals at the end.
        written.clear();

        telemetry.setEnabled(false);
        QCOMPARE(defaults->boolValue(AppTelemetry::kConsentKey), std::optional<bool>(false));
        QCOMPARE(defaults->boolValue(AppTelemetry::kPreviousSessionKey), std::optional<bool>(false));
        telemetry.record(Event::updateCheck()); // without consent: dropped
        telemetry.setEnabled(true);
        QCOMPARE(defaults->boolValue(AppTelemetry::kConsentKey), std::optional<bool>(true));
        // Consent given during a run does not mark the run as consenting.
        QCOMPARE(defaults->boolValue(AppTelemetry::kPreviousSessionKey), std::optional<bool>(false));
        telemetry.record(Event::updateCheck());
        // The event recorded while consent was off would stand between the two setEnabled entries;
        // it is dropped, not held back and sent later.
        QCOMPARE(backend->calls, QStringList({"setEnabled false", "setEnabled true", "send update_check_requested"}));
        // Off and on before the start, then off and on after it; the very first call, which set
        // the current value, does not count.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(written.count(), 3); // off: both keys; on: the consent only

        // The next run: consent is on, but this run did not consent throughout.
        auto nextBackend = std::make_shared<test::FakeTelemetryBackend>();
        // Reads the same store while the first object still exists; the stored keys are what links
        // the two runs.
        AppTelemetry next(*defaults, nextBackend);
        next.start();
        // value(0) gives an empty string for an empty list, so a missing call fails the comparison
        // instead of reading out of range.
        QCOMPARE(nextBackend->calls.value(0), QStringLiteral("configure true false"));
    }

    // Checks both directions between the check box and the telemetry client. The client is never
    // started here, so the switch has to work on the stored consent alone.
    void analyticsToggle()
    {
        auto defaults = freshDefaults();
        auto backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry(*defaults, backend);
        AnalyticsToggle toggle(telemetry);
        QCOMPARE(toggle.toggle()->text(), QStringLiteral("Help improve Lumetra"));
        QCOMPARE(toggle.explanation()->text(),
                 QStringLiteral("Share usage analytics and crash reports. Clipboard content is never included."));
        // Checked from the beginning, because a store without a consent key counts as consent on.
        QVERIFY(toggle.toggle()->isChecked());
        QVERIFY(toggle.explanation()->font().pointSizeF() < toggle.toggle()->font().pointSizeF());

        // A real click, so the path runs from the widget through AppTelemetry into the settings
        // file.
        toggle.toggle()->click();
        QVERIFY(!telemetry.isEnabled());
        QCOMPARE(defaults->boolValue(AppTelemetry::kConsentKey), std::optional<bool>(false));
        // The other direction: a change made on the telemetry client must show in the check box
        // without a click.
        telemetry.setEnabled(true);
        QVERIFY(toggle.toggle()->isChecked());
    }
};

// The check box and label need an application object with widget support, which this macro creates
// in main(). The moc file is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(TestTelemetry)
#include "tst_telemetry.moc"
