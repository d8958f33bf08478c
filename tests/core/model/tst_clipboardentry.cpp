// Records, snippets and entry details: merging a recaptured duplicate, placeholder details and
// swapping records, item-record accessors, raw values and the equality rules that lists rely on.
#include "core/model/ClipboardEntry.h"

#include <QTest>

using namespace lumetra;

namespace {

// Both instants are fixed and in UTC, so results don't depend on the clock or time zone of the
// machine. They must stay different, because merging tells the stored dates from the captured ones
// by them.
const QDateTime kYesterday = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
const QDateTime kNow = QDateTime(QDate(2024, 5, 2), QTime(10, 30), Qt::UTC);
const QUuid kStoredID(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid kNewID(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));

// The one `when` fills both date fields, so they start out equal. A test that needs them to differ
// has to change a field on a copy, as equality_data does with `date`.
ClipboardRecord record(QUuid id, QString title, bool isSecure, qint64 accessedCount, QDateTime when,
                       ClipboardPreviewKind kind = ClipboardPreviewKind::plainText,
                       std::optional<QString> source = std::nullopt)
{
    return ClipboardRecord{id,   std::move(title), ClipboardContext{std::move(source)}, when, when, accessedCount,
                           kind, isSecure};
}

// Content and the snippet's own date are constants here, so two snippets built from the same base
// can differ only in their shortcut. snippetEquality relies on that.
SnippetRecord snippet(const ClipboardRecord &base, std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    return SnippetRecord{base, QStringLiteral("content"), kNow, shortcut};
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in `_data` is not a test itself:
// it fills the rows for the slot of the same name, which then runs once per row and reads them
// with QFETCH.
class TestClipboardEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows are the full truth table of a logical OR: the merged entry is secure as soon as
    // either side is.
    void merging_data()
    {
        QTest::addColumn<bool>("storedSecure");
        QTest::addColumn<bool>("capturedSecure");
        QTest::addColumn<bool>("mergedSecure");
        QTest::newRow("stored secure") << true << false << true;
        QTest::newRow("captured secure") << false << true << true;
        QTest::newRow("both secure") << true << true << true;
        QTest::newRow("neither") << false << false << false;
    }

    // The two entries differ in every field compared below, apart from the secure flag that the
    // rows control. A value taken from the wrong side therefore fails instead of matching by
    // chance.
    void merging()
    {
        QFETCH(bool, storedSecure);
        QFETCH(bool, capturedSecure);
        QFETCH(bool, mergedSecure);
        const ClipboardEntry stored{record(kStoredID, QStringLiteral("old"), storedSecure, 7, kYesterday,
                                           ClipboardPreviewKind::rtf, QStringLiteral("org.gnome.TextEditor")),
                                    {ClipboardItem::fromText(QStringLiteral("old"))}};
        const ClipboardEntry captured{record(kNewID, QStringLiteral("new"), capturedSecure, 0, kNow,
                                             ClipboardPreviewKind::plainText, QStringLiteral("firefox-esr")),
                                      {ClipboardItem::fromText(QStringLiteral("new"))}};

        // The direction matters: the receiver supplies the ID and the use count, the argument
        // supplies the newer data.
        const ClipboardEntry merged = stored.merging(captured);
        // Identity and use count survive the recapture; protection is never removed.
        QCOMPARE(merged.id(), kStoredID);
        // The stored count of 7 comes through unchanged. It is neither reset to the capture's 0
        // nor raised to 8, so merging does not itself count as a use.
        QCOMPARE(merged.record.accessedCount, 7);
        QCOMPARE(merged.record.isSecure, mergedSecure);
        // Everything else is the new capture's.
        QCOMPARE(merged.record.title, QStringLiteral("new"));
        QCOMPARE(merged.record.context.sourceAppBundleID, QStringLiteral("firefox-esr"));
        QCOMPARE(merged.record.date, kNow);
        QCOMPARE(merged.record.capturedAt, kNow);
        QCOMPARE(merged.record.previewKind, ClipboardPreviewKind::plainText);
        // The item lists are not joined: the result holds the one item "new", not "old" followed
        // by "new".
        QCOMPARE(merged.items, captured.items);
    }

    void placeholderDetails()
    {
        const auto itemRecord = ClipboardItemRecord::history(record(kStoredID, QStringLiteral("t"), false, 1, kNow));
        // Both values are built separately from equal input, so the comparison further down tests
        // equality by value. This constructor takes no items or preview, and both must come out
        // empty rather than be filled from the title "t".
        const ClipboardEntryDetails a(itemRecord, SourceApp{QStringLiteral("firefox-esr"), QStringLiteral("Firefox")});
        const ClipboardEntryDetails b(itemRecord, SourceApp{QStringLiteral("firefox-esr"), QStringLiteral("Firefox")});
        QVERIFY(a.items.isEmpty());
        QVERIFY(a.preview.items.isEmpty());
        QVERIFY(a.preview.textRepresentation.isEmpty());
        QCOMPARE(a.preview, ClipboardPreview{});
        QCOMPARE(a, b);
        QCOMPARE(a.id(), kStoredID);
        // The entry is put together from the record and the current items, so a placeholder yields
        // an entry with no items. The extra parentheses keep the comma inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(a.entry(), (ClipboardEntry{itemRecord.record(), {}}));
        // Record, items and preview match here, which leaves the source app as the one difference.
        // A row whose app becomes known later must compare as changed.
        QVERIFY(a != ClipboardEntryDetails(itemRecord, std::nullopt));
    }

    void replacing_data()
    {
        QTest::addColumn<ClipboardItemRecord>("replacement");
        QTest::addColumn<QUuid>("expectedID");
        // This differs from the record that replacing() starts with in ID, title, secure flag and
        // use count, so a partly applied replacement would show.
        const ClipboardRecord other = record(kNewID, QStringLiteral("renamed"), true, 3, kNow);
        QTest::newRow("snippet record") << ClipboardItemRecord::snippet(snippet(other)) << kNewID;
        QTest::newRow("history record") << ClipboardItemRecord::history(other) << kNewID;
        // This record equals the one the details already hold. The ID must stay as it is while the
        // source app still changes from none to the one passed in.
        QTest::newRow("same record") << ClipboardItemRecord::history(
                                            record(kStoredID, QStringLiteral("t"), false, 1, kNow))
                                     << kStoredID;
    }

    void replacing()
    {
        QFETCH(ClipboardItemRecord, replacement);
        QFETCH(QUuid, expectedID);
        const QList<ClipboardItem> items{ClipboardItem::fromText(QStringLiteral("hello"))};
        const ClipboardPreview preview{{ClipboardItemPreview::plainText(QStringLiteral("hello"))},
                                       QStringLiteral("hello")};
        const ClipboardEntryDetails details(
            ClipboardItemRecord::history(record(kStoredID, QStringLiteral("t"), false, 1, kNow)), items, preview,
            std::nullopt);
        const SourceApp app{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};

        // Only the record and the source app are exchanged. Items and preview keep the text
        // "hello" even in the rows where the title becomes "renamed", and the original is const,
        // so the result is a separate value.
        const ClipboardEntryDetails replaced = details.replacing(replacement, app);
        QCOMPARE(replaced.items, items);
        QCOMPARE(replaced.preview, preview);
        QCOMPARE(replaced.itemRecord, replacement);
        QCOMPARE(replaced.sourceApp, app);
        QCOMPARE(replaced.id(), expectedID);
        // A snippet record is present exactly when the replacement is not a history record, so
        // putting a snippet in place of a history record also changes which kind the details
        // report.
        QCOMPARE(replaced.snippetRecord().has_value(), !replacement.isHistory());
    }

    void itemRecordAccessors()
    {
        // Both item records wrap this same base. What still differs between them comes from the
        // collection alone, which the final inequality depends on.
        const ClipboardRecord base = record(kStoredID, QStringLiteral("name"), true, 2, kNow);
        const auto history = ClipboardItemRecord::history(base);
        const auto snippetRecord = ClipboardItemRecord::snippet(snippet(base));
        QCOMPARE(history.snippetRecord(), std::nullopt);
        QCOMPARE(snippetRecord.record(), base);
        QCOMPARE(snippetRecord.snippetRecord()->title(), QStringLiteral("name"));
        QVERIFY(history.isSecure());
        QVERIFY(snippetRecord.isSecure());
        // Equal records in different collections are different rows.
        QVERIFY(history != snippetRecord);
    }

    void equality_data()
    {
        QTest::addColumn<ClipboardRecord>("a");
        QTest::addColumn<ClipboardRecord>("b");
        QTest::addColumn<bool>("equal");
        const ClipboardRecord base = record(kStoredID, QStringLiteral("caf\u00e9"), false, 0, kNow);
        // The base title ends in the single code point U+00E9, the copy in "e" plus the combining
        // accent U+0301. That is 4 against 5 UTF-16 units, which a plain QString comparison would
        // call different, so record equality has to work on canonical equivalence.
        ClipboardRecord decomposed = base;
        decomposed.title = QStringLiteral("cafe\u0301");
        ClipboardRecord later = base;
        // 10:30:00.000 and 10:30:00.500 fall in the same second, so this row fails if dates are
        // compared after being cut to whole seconds.
        later.date = kNow.addMSecs(500);
        ClipboardRecord noSource = base;
        ClipboardRecord emptySource = base;
        // The optional now holds a value, even though that value is a null string. It must stay
        // distinct from an optional that holds nothing.
        emptySource.context.sourceAppBundleID = QString();
        QTest::newRow("canonically equal titles") << base << decomposed << true;
        QTest::newRow("half a second apart") << base << later << false;
        QTest::newRow("no source vs empty source") << noSource << emptySource << false;
    }

    void equality()
    {
        QFETCH(ClipboardRecord, a);
        QFETCH(ClipboardRecord, b);
        QFETCH(bool, equal);
        // The operator's result is compared with the expected flag, because some rows expect the
        // two records to differ.
        QCOMPARE(a == b, equal);
    }

    void snippetEquality()
    {
        const ClipboardRecord base = record(kStoredID, QStringLiteral("s"), false, 0, kNow);
        const SnippetShortcut copy{9, SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier,
                                   SnippetShortcut::Action::copy};
        // The copy keeps key and modifiers and changes the action alone, so the inequality below
        // proves that the action takes part in the comparison.
        SnippetShortcut type = copy;
        type.action = SnippetShortcut::Action::typeText;
        QVERIFY(snippet(base, copy) != snippet(base, type));
        QVERIFY(snippet(base) != snippet(base, copy));
        QCOMPARE(snippet(base), snippet(base));
        QCOMPARE(SnippetShortcutUpdate::set(std::nullopt), SnippetShortcutUpdate::set(std::nullopt));
        // Setting an empty shortcut and leaving the shortcut unchanged are two different updates,
        // although neither carries a shortcut. If they compared equal, a request to clear one
        // could not be told from a request to keep it.
        QVERIFY(SnippetShortcutUpdate::set(std::nullopt) != SnippetShortcutUpdate::unchanged());
        QCOMPARE(SnippetSaveError::shortcutConflict(QStringLiteral("Sign-off")).snippetName(),
                 QStringLiteral("Sign-off"));
        QVERIFY(SnippetSaveError::shortcutConflict(QStringLiteral("a")) !=
                SnippetSaveError::shortcutConflict(QStringLiteral("b")));
    }

    void sourceApps()
    {
        // The bundle ID alone does not decide equality: the same ID with another display name is
        // another value.
        QVERIFY((SourceApp{"firefox-esr", "Firefox"}) != (SourceApp{"firefox-esr", "Firefox ESR"}));
        QCOMPARE(SourceApp::universalClipboard().bundleID, QStringLiteral("com.apple.is-remote-clipboard"));
        QCOMPARE(SourceApp::universalClipboard().name, QStringLiteral("Universal Clipboard"));
        // This pins the ID to a literal, so changing the constant fails here. QUuid reads the form
        // with braces as well as the bare form used for the IDs at the top.
        QCOMPARE(ClipboardRecord::typedTextID(), QUuid(QStringLiteral("{c0a1c9ce-766f-4c30-85d2-1f98dd3aec66}")));
    }

    void shortcutActionRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("action"); // -1: none
        QTest::newRow("copy") << "copy" << int(SnippetShortcut::Action::copy);
        QTest::newRow("typeText") << "typeText" << int(SnippetShortcut::Action::typeText);
        // Matching is exact: neither a different capital letter nor the shortened "type" is
        // accepted for "typeText".
        QTest::newRow("capitalised") << "TypeText" << -1;
        QTest::newRow("type alone") << "type" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void shortcutActionRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, action);
        const auto parsed = snippetShortcutActionFromRaw(raw);
        // An empty result becomes -1, so "type" compares as -1 with -1. Rows that do parse also go
        // back through toRaw and must give the text they came from.
        QCOMPARE(parsed ? int(*parsed) : -1, action);
        if (parsed)
            QCOMPARE(toRaw(*parsed), raw);
    }
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestClipboardEntry)
#include "tst_clipboardentry.moc"
