// The panel's search field, offscreen: the text flow to and from the model, the completion hint,
// focus requests, and keys during an input method's composition.
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardSearchField.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QShortcut>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace lumetra;

namespace {

QCoro::Task<ClipboardSearchResults> searchFieldAnswerResults(std::shared_ptr<QList<ClipboardListItem>> rows,
                                                             QString query, CancellationToken)
{
    std::optional<ClipboardEntryDetails> first;
    if (!rows->isEmpty()) {
        ClipboardPreview preview;
        preview.textRepresentation = rows->first().record().title;
        first = ClipboardEntryDetails(rows->first().itemRecord, {}, preview, std::nullopt);
    }
    co_return ClipboardSearchResults::make(query, *rows, first);
}

QCoro::Task<std::optional<ClipboardEntryDetails>> searchFieldAnswerDetails(ClipboardListItem row, QString,
                                                                           CancellationToken)
{
    co_return ClipboardEntryDetails(row.itemRecord, row.sourceApp);
}

struct FieldFixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, backend};
    std::shared_ptr<QList<ClipboardListItem>> rows = std::make_shared<QList<ClipboardListItem>>();
    ClipboardSearchModel model{ClipboardDataSource::history, std::bind_front(searchFieldAnswerResults, rows),
                               searchFieldAnswerDetails, telemetry};
    QWidget window;
    ClipboardSearchField *field = new ClipboardSearchField(&window);
    QLineEdit *other = new QLineEdit(&window);
    // The keys the hook carried out (each press at most once) and those it was only asked about.
    QStringList offered;
    QStringList asked;
    ClipboardSearchField::KeyAnswer answer = ClipboardSearchField::KeyAnswer::declined;

    FieldFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        field->setPlaceholder(QStringLiteral("Search history and snippets…"), QStringLiteral("magnifyingglass"));
        field->setKeyHook([this](QKeyEvent *event, bool perform) {
            (perform ? offered : asked).append(QKeySequence(event->keyCombination()).toString());
            return answer;
        });
        window.resize(500, 80);
    }

    void show()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

class TestClipboardSearchField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10)); }

    void textFlowsBothWays()
    {
        FieldFixture fixture;
        fixture.field->setModel(&fixture.model);
        fixture.show();
        QCOMPARE(fixture.field->accessibleName(), QStringLiteral("Search history and snippets…"));
        QTest::keyClicks(fixture.field, QStringLiteral("hello"));
        QCOMPARE(fixture.model.queryText(), QStringLiteral("hello"));
        // The model's echo is equal: the caret stays where the user put it.
        fixture.field->setCursorPosition(2);
        fixture.model.setQueryText(QStringLiteral("hello"));
        QCOMPARE(fixture.field->cursorPosition(), 2);
        // A query the model sets itself replaces the text.
        fixture.model.setQueryText(QStringLiteral("other"));
        QCOMPARE(fixture.field->text(), QStringLiteral("other"));
        fixture.model.setQueryText(QString());
        QCOMPARE(fixture.field->text(), QString());
    }

    void compositionKeepsKeysAndText()
    {
        FieldFixture fixture;
        fixture.field->setModel(&fixture.model);
        fixture.show();
        fixture.answer = ClipboardSearchField::KeyAnswer::taken;
        QTest::keyClick(fixture.field, Qt::Key_Down);
        QCOMPARE(fixture.offered.size(), 1);
        QVERIFY(fixture.field->text().isEmpty());

        // An input method starts composing: its keys go to the field, not to the panel.
        fixture.offered.clear();
        fixture.asked.clear();
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(fixture.field, &preedit);
        QVERIFY(fixture.field->isComposing());
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Down, Qt::Key_A})
            QTest::keyClick(fixture.field, key);
        QVERIFY(fixture.offered.isEmpty());
        QVERIFY(fixture.asked.isEmpty());
        // The model's echo never replaces a composition, and no hint shows meanwhile.
        const QString before = fixture.field->text();
        fixture.model.setQueryText(QStringLiteral("elsewhere"));
        QVERIFY(fixture.field->shownHint().isEmpty());
        QCOMPARE(fixture.field->text(), before);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QApplication::sendEvent(fixture.field, &commit);
        QVERIFY(!fixture.field->isComposing());
        QCOMPARE(fixture.field->text(), before + QStringLiteral("你"));
        QCOMPARE(fixture.model.queryText(), fixture.field->text());
        // Composition over: keys go to the hook again.
        QTest::keyClick(fixture.field, Qt::Key_Up);
        QCOMPARE(fixture.offered.size(), 1);
    }

    void keyHook()
    {
        FieldFixture fixture;
        fixture.field->setModel(&fixture.model);
        int shortcutRuns = 0;
        QShortcut deleteShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), &fixture.window);
        connect(&deleteShortcut, &QShortcut::activated, this, [&shortcutRuns] { ++shortcutRuns; });
        fixture.show();
        // Declined keys are edited.
        QTest::keyClicks(fixture.field, QStringLiteral("ab cd"));
        QCOMPARE(fixture.field->text(), QStringLiteral("ab cd"));
        QVERIFY(fixture.offered.contains(QStringLiteral("A")));

        // A taken key goes no further, not even as a shortcut; the override only asks, the key
        // press carries it out, once. (The Ctrl key's own press is a key press too.)
        fixture.answer = ClipboardSearchField::KeyAnswer::taken;
        fixture.offered.clear();
        fixture.asked.clear();
        QTest::keyClick(fixture.field, Qt::Key_C);
        QTest::keyClick(fixture.field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(fixture.field, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(fixture.field->text(), QStringLiteral("ab cd"));
        QVERIFY(!fixture.field->hasSelectedText());
        QCOMPARE(shortcutRuns, 0);
        QCOMPARE(fixture.offered,
                 QStringList({QStringLiteral("C"), QStringLiteral("Ctrl+Control"), QStringLiteral("Ctrl+A"),
                              QStringLiteral("Ctrl+Control"), QStringLiteral("Ctrl+Backspace")}));
        QVERIFY(fixture.asked.contains(QStringLiteral("Ctrl+Backspace")));

        // A combination the hook leaves to a shortcut runs it, even one the field claims for
        // editing (Ctrl+A selects all).
        int selectAllRuns = 0;
        QShortcut selectAllShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), &fixture.window);
        connect(&selectAllShortcut, &QShortcut::activated, this, [&selectAllRuns] { ++selectAllRuns; });
        fixture.answer = ClipboardSearchField::KeyAnswer::shortcut;
        QTest::keyClick(fixture.field, Qt::Key_Backspace, Qt::ControlModifier);
        QTest::keyClick(fixture.field, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(shortcutRuns, 1);
        QCOMPARE(selectAllRuns, 1);
        QVERIFY(!fixture.field->hasSelectedText());
        // Declined, the field keeps its own editing key.
        fixture.answer = ClipboardSearchField::KeyAnswer::declined;
        QTest::keyClick(fixture.field, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectAllRuns, 1);
        QCOMPARE(fixture.field->selectedText(), QStringLiteral("ab cd"));
    }

    void focusRequests()
    {
        FieldFixture fixture;
        fixture.model.setQueryText(QStringLiteral("a 😀 b"));
        fixture.field->setModel(&fixture.model);
        // Not shown yet: the request waits, with its choice.
        QCOMPARE(fixture.field->pendingSelectAll(), std::optional<bool>(true));
        fixture.other->setFocus();
        fixture.show();
        QCOMPARE(fixture.field->pendingSelectAll(), std::nullopt);
        QTRY_VERIFY(fixture.field->hasFocus());
        // Select-all covers the emoji's two code units.
        QCOMPARE(fixture.field->selectedText(), QStringLiteral("a 😀 b"));
        QCOMPARE(fixture.field->selectionLength(), 6);

        // The same request again does not reset the user's selection.
        fixture.field->setSelection(0, 1);
        fixture.model.setFocused(true);
        QCOMPARE(fixture.field->selectionLength(), 1);

        // Typing elsewhere appends with the caret after the text, nothing selected.
        fixture.other->setFocus();
        QTRY_VERIFY(!fixture.model.isFocused());
        fixture.model.appendToQuery(QStringLiteral("c"));
        QTRY_VERIFY(fixture.field->hasFocus());
        QVERIFY(!fixture.field->hasSelectedText());
        QCOMPARE(fixture.field->cursorPosition(), int(fixture.field->text().size()));

        // The model letting go of focus takes it from the field; another view's focus is left alone.
        fixture.model.setFocused(false);
        QTRY_VERIFY(!fixture.field->hasFocus());
        fixture.other->setFocus();
        QTRY_VERIFY(fixture.other->hasFocus());
        fixture.model.setFocused(false);
        QVERIFY(fixture.other->hasFocus());
    }

    void pendingRequestRunsOnce()
    {
        FieldFixture fixture;
        fixture.model.setQueryText(QStringLiteral("query"));
        fixture.field->setModel(&fixture.model);
        fixture.model.focus();
        QCOMPARE(fixture.field->pendingSelectAll(), std::optional<bool>(true));
        fixture.show();
        QTRY_VERIFY(fixture.field->hasFocus());
        QCOMPARE(fixture.field->selectedText(), QStringLiteral("query"));
        // Hidden and shown again with no new request: the user's caret stays.
        fixture.field->setCursorPosition(2);
        fixture.window.hide();
        fixture.show();
        QCOMPARE(fixture.field->cursorPosition(), 2);
        QVERIFY(!fixture.field->hasSelectedText());
    }

    void completionHint()
    {
        FieldFixture fixture;
        *fixture.rows = {ClipboardListItem::bare([] {
            ClipboardRecord record;
            record.id = QUuid::createUuid();
            record.title = QStringLiteral("hello world\nsecond line");
            return record;
        }())};
        fixture.field->setModel(&fixture.model);
        fixture.show();
        QTest::keyClicks(fixture.field, QStringLiteral("hel"));
        QTRY_VERIFY(!fixture.model.isQueryInFlight());
        QCOMPARE(fixture.field->shownHint(), QStringLiteral("lo world"));
        // The hint starts where the typed text ends (the caret stands at the end).
        QVERIFY(qAbs(fixture.field->hintX() -
                     fixture.field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x()) <= 2);
        // No match, no hint.
        QTest::keyClicks(fixture.field, QStringLiteral("x"));
        QTRY_VERIFY(!fixture.model.isQueryInFlight());
        QVERIFY(fixture.field->shownHint().isEmpty());
    }
};

QTEST_MAIN(TestClipboardSearchField)
#include "tst_clipboardsearchfield.moc"
