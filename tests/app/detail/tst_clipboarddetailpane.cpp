/*
 * Qt Test suite for the clipboard detail pane: the footer with its button rows, the native file
 * preview, and the detail view that switches between a locked placeholder, a single preview and a
 * list of items. Tests build records and previews with the helpers below, hand them over as input
 * structs, and read back the widgets or the computed plan. Background work runs on a worker pool
 * through injected service callbacks; Gates lets a test hold such a call and choose when it
 * answers, so late and failed results come in a fixed order. Each key must be expected before the
 * code under test can ask for it.
 */
#include "app/detail/ClipboardDetailFooter.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/detail/ClipboardInfoView.h"
#include "app/detail/ClipboardLinkPreview.h"
#include "app/detail/ClipboardNativePreviewView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/FittingView.h"
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/PreviewFixtures.h"
#include "support/StandardMetatypes.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <future>
#include <map>
#include <mutex>

using namespace lumetra;
using lumetra::test::previewOf;
using Action = ClipboardItemAction;
using Kind = ClipboardPreviewKind;

namespace {

// Blocking calls on the pool that wait until the test answers them, by key.
template <typename Result> class Gates {
public:
    // Must run before the pool calls wait for the same key, because wait looks the key up with at
    // and throws if it is missing. A second expect replaces the promise first, since get_future
    // works once per promise, so the key can be used for a new round.
    void expect(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        m_promises[key] = {};
        m_answers[key] = m_promises[key].get_future().share();
    }
    // Wakes the waiting call with a value. The promise is removed afterwards, so a second answer
    // needs another expect or at throws.
    void answer(const QString &key, Result result)
    {
        std::lock_guard lock(m_mutex);
        m_promises.at(key).set_value(std::move(result));
        m_promises.erase(key); // the answer is held only by the call that waits for it
    }
    // Makes wait rethrow on the worker thread, which is how a test plays a file that cannot be
    // prepared. The exception passes through get, so the steps after it in wait do not run.
    void fail(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        m_promises.at(key).set_exception(std::make_exception_ptr(std::runtime_error("unreadable")));
    }
    // Runs on a pool thread and blocks it until answer or fail is called. The call is counted
    // before blocking, so a test that sees calls reach 1 knows the worker is already inside and
    // can no longer be skipped.
    Result wait(const QString &key)
    {
        std::shared_future<Result> answer;
        {
            std::lock_guard lock(m_mutex);
            answer = m_answers.at(key);
            ++m_calls[key];
        }
        // Waits without the mutex. Holding it here would deadlock, since answer and fail need the
        // same mutex to release this call.
        Result result = answer.get();
        {
            std::lock_guard lock(m_mutex);
            // Drops the stored future, so that with the promise gone too nothing in the gate keeps
            // the result alive. Tests that watch a weak pointer expire depend on this.
            m_answers.erase(key);
        }
        ++m_returned;
        return result;
    }
    int calls(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        // An unknown key reads as 0, because the map's operator creates the entry.
        return m_calls[key];
    }
    int returned() const { return m_returned; }

private:
    std::mutex m_mutex;
    std::map<QString, std::promise<Result>> m_promises;
    std::map<QString, std::shared_future<Result>> m_answers;
    std::map<QString, int> m_calls;
    // Atomic because workers raise it after releasing the mutex and returned reads it without
    // locking.
    std::atomic<int> m_returned{0};
};

// The id is random unless given, so two records made with defaults count as different clips. Pass
// an id to get the same identity twice, as the placeholder test does, or to use the reserved typed
// text one.
ClipboardRecord makeRecord(Kind kind, bool secure = false, std::optional<QString> bundleID = {},
                           QUuid id = QUuid::createUuid())
{
    ClipboardRecord record;
    record.id = id;
    record.title = QStringLiteral("clip");
    record.previewKind = kind;
    record.isSecure = secure;
    record.context.sourceAppBundleID = std::move(bundleID);
    // A fixed UTC moment keeps results independent of the clock and the local time zone.
    record.capturedAt = QDateTime(QDate(2024, 3, 14), QTime(9, 26), Qt::UTC);
    record.date = record.capturedAt;
    return record;
}

ClipboardItem textItem(const QString &text)
{
    return ClipboardItem({ClipboardRepresentation(kPlainTextType, text.toUtf8())}, false);
}

// Details with `count` items of the record's kind (texts stand in for the payloads), or none.
ClipboardEntryDetails details(const ClipboardItemRecord &itemRecord, const QList<ClipboardItemPreview> &previews,
                              std::optional<SourceApp> app = {})
{
    QList<ClipboardItem> items;
    for (qsizetype i = 0; i < previews.size(); ++i)
        items.append(textItem(QStringLiteral("item %1").arg(i)));
    return ClipboardEntryDetails(itemRecord, items, previewOf(previews), std::move(app));
}

// The index makes the previews of one clip differ from each other. Kinds without a case of their
// own fall back to plain text, so index 2 of plainText gives "text 2".
ClipboardItemPreview previewOfKind(Kind kind, int index)
{
    switch (kind) {
    case Kind::url:
        return ClipboardItemPreview::url(QUrl(QStringLiteral("https://example.org/%1").arg(index)));
    case Kind::file:
        return ClipboardItemPreview::file({QUrl::fromLocalFile(QStringLiteral("/tmp/file%1.txt").arg(index)), {}});
    case Kind::png:
        // Appends one digit to the bytes, so index 1 gives "png1". This yields a digit only for
        // indexes 0 to 9; the tests use at most 2. The result of make is dereferenced unchecked,
        // so it must accept these bytes.
        return ClipboardItemPreview::data(
            *ClipboardDataPreview::make(QByteArray("png") + char('0' + index), Kind::png));
    case Kind::unknown:
        return ClipboardItemPreview::unavailable();
    default:
        return ClipboardItemPreview::plainText(QStringLiteral("text %1").arg(index));
    }
}

// Without a count the row carries no metadata at all, which is not the same as a count of zero:
// the footer then has to find the number of items elsewhere.
ClipboardListItem listItem(const ClipboardItemRecord &itemRecord, std::optional<qint64> count)
{
    ClipboardListItem row{itemRecord, std::nullopt, std::nullopt};
    if (count) {
        ClipboardListMetadata metadata;
        metadata.itemCount = *count;
        metadata.typingContent = ClipboardTypingContent::text;
        row.metadata = metadata;
    }
    return row;
}

QStringList buttonTitles(const ClipboardFooterAlternative &alternative)
{
    QStringList titles;
    for (const ClipboardFooterButton &button : alternative.buttons)
        titles.append(button.title);
    return titles;
}

QStringList buttonHelps(const ClipboardFooterAlternative &alternative)
{
    QStringList helps;
    for (const ClipboardFooterButton &button : alternative.buttons)
        helps.append(button.help);
    return helps;
}

// Looks at the action of each row that menuItems returns, so the test does not depend on row
// titles or on their order.
bool menuLists(const ClipboardFooterAlternative &alternative, Action action)
{
    for (const ClipboardMenuItem &row : alternative.menu.menuItems()) {
        if (row.itemAction() == action)
            return true;
    }
    return false;
}

} // namespace

// The pool and the lifetime source are members, so all tests share them, while gates, placeholders
// and widgets are local to one test. Four workers matter: a blocked gate call occupies one, and
// the stale file test needs a second load to start while the first still waits.
class TestClipboardDetailPane : public QObject {
    Q_OBJECT

    WorkerPool m_pool{QStringLiteral("tst-detail"), 4};
    CancellationSource m_lifetime;

    // Builds the callbacks the widgets call. The gates are captured as plain pointers, so a test
    // must declare its gate before the widget that uses it.
    ClipboardDetailServices services(Gates<std::shared_ptr<ClipboardPreparedFile>> *files = nullptr,
                                     Gates<ClipboardMetadata> *metadata = nullptr)
    {
        ClipboardDetailServices s;
        s.pool = &m_pool;
        s.lifetime = m_lifetime.token();
        // The stop token is ignored on purpose of the setup: a cancelled load still returns its
        // file late, which is the case the stale file test needs. Without a gate it throws, and so
        // a native preview ends in its failed state.
        s.prepareFile = [files](const ClipboardItemPreview &preview, std::stop_token) {
            if (!files)
                throw std::runtime_error("no files here");
            const auto *file = preview.get<ClipboardFilePreview>();
            // Files are keyed by name only, so "/x/a.txt" waits under "a.txt" and the path need
            // not exist. Previews that are not files share the key "data".
            return files->wait(file ? file->url.fileName() : QStringLiteral("data"));
        };
        s.linkedFileStatus = [](const ClipboardEntry &, std::stop_token) { return ClipboardLinkedFileStatus(); };
        // Without a gate makeMetadata is left as the struct sets it up; with one, the key is the
        // preview's text, such as "first" for the plain text clip.
        if (metadata) {
            s.makeMetadata = [metadata](const ClipboardPreview &preview) {
                return metadata->wait(preview.textRepresentation);
            };
        }
        return s;
    }

    // A placeholder factory that counts what it makes.
    struct Placeholders {
        int made = 0;
        // Holds the state each placeholder was created with as well as later updates through its
        // setter, in order. A creation with false followed by an update gives {false, true}.
        QList<bool> authenticating;
        // The unlock callback handed to the newest placeholder, kept so that a test can call it as
        // the placeholder would.
        ClipboardDetailView::UnlockItem lastUnlock;
        ClipboardDetailView::MakeLockedPlaceholder factory()
        {
            // Both lambdas capture this, so the Placeholders object must outlive the view. The
            // tests declare it before the view for that reason.
            return [this](bool isAuthenticating, ClipboardDetailView::UnlockItem unlock, QWidget *parent) {
                ++made;
                authenticating.append(isAuthenticating);
                lastUnlock = std::move(unlock);
                // The count has already been raised, so the first label reads "Locked 1". The
                // parent passed in by the view owns the widget.
                auto *widget = new QLabel(QStringLiteral("Locked %1").arg(made), parent);
                return ClipboardDetailView::LockedPlaceholder{widget,
                                                              [this](bool value) { authenticating.append(value); }};
            };
        }
    };

private Q_SLOTS:
    // Qt Test runs the private slots as test functions; one ending in _data is not a test itself
    // but fills the table for the slot of the same name, which then runs once per row.
    void footerDecisions_data();
    void footerDecisions();
    void descriptionLine();
    void typedTextHasNoSecureSwitch();
    void fittingView();
    void footerRowFollowsWidth();
    void footerSendsActions();
    void metadataKeyedByPreview();
    void infoPopover();
    void nativePreviewDropsStaleFiles();
    void nativePreviewFailure();
    void displayedAndLocked_data();
    void displayedAndLocked();
    void placeholderIdentity();
    void unlockForwarded();
    void itemIndices();
    void lazyRows();
    void monospaced_data();
    void monospaced();
    void concealedCopies();
    void filePathLine();
};

// Each row describes a clip and one of its footer alternatives, then what the plan must contain.
// The row count and the preview count are separate columns because a locked clip has a row count
// but no previews, and a bare row has previews but no count.
void TestClipboardDetailPane::footerDecisions_data()
{
    QTest::addColumn<bool>("snippet");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<std::optional<qint64>>("rowCount"); // the list row's count; none: a bare row
    QTest::addColumn<int>("previewCount");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("helps");
    QTest::addColumn<bool>("menuListsContent");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("linkedFiles");
    QTest::addColumn<QString>("kindText");
    QTest::addColumn<QString>("summary"); // "*" for the computed metadata's summary

    QTest::newRow("history text, full") << false << Kind::plainText << false << false << std::optional<qint64>(1) << 1
                                        << false << QStringList{"Save Snippet", "Reveal"}
                                        << QStringList{"Save as Snippet (Ctrl+S)", "Reveal (Ctrl+R)"} << false << false
                                        << false << "Text"
                                        << "*";
    // The same clip as the row above in its compact form: Reveal leaves the buttons and must
    // appear in the menu instead, so the action stays reachable.
    QTest::newRow("history text, compact")
        << false << Kind::plainText << false << false << std::optional<qint64>(1) << 1 << true
        << QStringList{"Save Snippet"} << QStringList{"Save as Snippet (Ctrl+S)"} << true << false << false << "Text"
        << "*";
    // A snippet has no Save Snippet button, since it already is one. It is also the one row that
    // expects the linked files part to show.
    QTest::newRow("snippet link") << true << Kind::url << false << false << std::optional<qint64>(1) << 1 << false
                                  << QStringList{"Open"} << QStringList{"Open (Ctrl+O)"} << false << false << true
                                  << "Link"
                                  << "*";
    QTest::newRow("history, three files") << false << Kind::file << false << false << std::optional<qint64>(3) << 3
                                          << false << QStringList{"Save Snippet", "Open First"}
                                          << QStringList{"Save as Snippet (Ctrl+S)", "Open First Item (Ctrl+O)"}
                                          << false << false << false << "Multiple Items"
                                          << "*";
    // With no previews the number can come only from the list row: 3 gives the "First" title, the
    // kind "Multiple Items" and the summary "3 items".
    QTest::newRow("locked history of three")
        << false << Kind::plainText << true << true << std::optional<qint64>(3) << 0 << false
        << QStringList{"Save Snippet", "Reveal First"} << QStringList{"Save as Snippet (Ctrl+S)", "Reveal (Ctrl+R)"}
        << false << false << false << "Multiple Items"
        << "3 items";
    // One locked item gets the label of its own kind and an empty summary, because nothing may be
    // computed from content that is still hidden. The Lock button is off as the clip is already
    // locked.
    QTest::newRow("locked history of one")
        << false << Kind::plainText << true << true << std::optional<qint64>(1) << 0 << true
        << QStringList{"Save Snippet"} << QStringList{"Save as Snippet (Ctrl+S)"} << true << false << false << "Text"
        << "";
    // Secure and currently open is the combination that shows the Lock button. The metadata is
    // available again, so the summary is the computed one.
    QTest::newRow("unlocked secure history")
        << false << Kind::plainText << true << false << std::optional<qint64>(1) << 1 << false
        << QStringList{"Save Snippet", "Reveal"} << QStringList{"Save as Snippet (Ctrl+S)", "Reveal (Ctrl+R)"} << false
        << true << false << "Text"
        << "*";
    // Locking also hides the linked files part that an open snippet shows.
    QTest::newRow("locked snippet") << true << Kind::png << true << true << std::optional<qint64>(1) << 0 << false
                                    << QStringList{"Save…"} << QStringList{"Save to File… (Ctrl+Shift+S)"} << false
                                    << false << false << "Image"
                                    << "";
    // The row gives no count, so the three previews decide: the help speaks of the first item and
    // the kind is "Multiple Items". The menu still counts one, as checked at the end of
    // footerDecisions.
    QTest::newRow("bare row, preview of three")
        << false << Kind::png << false << false << std::optional<qint64>() << 3 << false
        << QStringList{"Save Snippet", "Save…"}
        << QStringList{"Save as Snippet (Ctrl+S)", "Save First Item to File… (Ctrl+Shift+S)"} << false << false << false
        << "Multiple Items"
        << "*";
    // An unknown kind has no content button, so Save Snippet stands alone even in the full row.
    QTest::newRow("unknown kind, full") << false << Kind::unknown << false << false << std::optional<qint64>(1) << 1
                                        << false << QStringList{"Save Snippet"}
                                        << QStringList{"Save as Snippet (Ctrl+S)"} << false << false << false << "*"
                                        << "*";
}

// Tests the plan as plain data, without creating a widget. Inputs are assembled from the row, make
// computes the alternatives, and the chosen one is compared field by field.
void TestClipboardDetailPane::footerDecisions()
{
    QFETCH(bool, snippet);
    QFETCH(Kind, kind);
    QFETCH(bool, secure);
    QFETCH(bool, locked);
    QFETCH(std::optional<qint64>, rowCount);
    QFETCH(int, previewCount);
    QFETCH(bool, compact);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, helps);
    QFETCH(bool, menuListsContent);
    QFETCH(bool, lock);
    QFETCH(bool, linkedFiles);
    QFETCH(QString, kindText);
    QFETCH(QString, summary);

    const ClipboardRecord record = makeRecord(kind, secure);
    const ClipboardItemRecord itemRecord =
        snippet ? ClipboardItemRecord::snippet({record, QString(), record.date, std::nullopt})
                : ClipboardItemRecord::history(record);
    QList<ClipboardItemPreview> previews;
    for (int i = 0; i < previewCount; ++i)
        previews.append(previewOfKind(kind, i));
    ClipboardDetailFooterInputs inputs(details(itemRecord, previews));
    inputs.isLocked = locked;
    inputs.listItem = listItem(itemRecord, rowCount);
    // The metadata is computed from the same preview and passed together with it. The plan gets
    // the pair, not the metadata alone, so a result can be matched to the preview it belongs to.
    const ClipboardMetadata computed(inputs.item.preview);
    const ClipboardFooterPlan plan = ClipboardFooterPlan::make(inputs, std::pair(inputs.item.preview, computed));

    // Snippets have the full row only; history items a compact one after it.
    QCOMPARE(plan.alternatives.size(), snippet ? 1 : 2);
    QCOMPARE(plan.alternatives.constFirst().isCompact, false);
    // Index 1 exists for history items only, so a table row may set compact only when snippet is
    // false.
    const ClipboardFooterAlternative &alternative = plan.alternatives.at(compact ? 1 : 0);
    QCOMPARE(alternative.isCompact, compact);
    QCOMPARE(buttonTitles(alternative), titles);
    QCOMPARE(buttonHelps(alternative), helps);
    // The help text carries the shortcut, as in "Save as Snippet (Ctrl+S)". For that button the
    // accessible name leaves the shortcut out; for the others it equals the help.
    for (const ClipboardFooterButton &button : alternative.buttons) {
        QCOMPARE(button.accessibleName,
                 button.action == Action::saveAsSnippet ? QStringLiteral("Save as Snippet") : button.help);
    }
    // Saving as a snippet is a button in both history rows, and a snippet cannot be saved as one
    // again, so the menu must not list it in either case.
    QVERIFY(!menuLists(alternative, Action::saveAsSnippet));
    // For a kind without a content action there is nothing to look for, and the menuListsContent
    // column is not checked.
    if (const std::optional<Action> content = ClipboardFooterPlan::contentActionFor(kind))
        QCOMPARE(menuLists(alternative, *content), menuListsContent);
    // The menu's switch follows the record's secure flag, whether or not the clip is locked at the
    // moment.
    QCOMPARE(alternative.menu.isSecure, std::optional<bool>(secure));
    QCOMPARE(plan.showsLock, lock);
    QCOMPARE(plan.showsLinkedFiles, linkedFiles);
    QCOMPARE(plan.kind, kindText == "*" ? computed.kind : kindText);
    QCOMPARE(plan.summary, summary == "*" ? computed.summary : summary);
    // The menu names the items as the list row counts them (one for a row without metadata).
    QCOMPARE(alternative.menu.itemCount, rowCount.value_or(1));
}

// Walks the source text through its fallbacks: the application's name, then the bundle identifier,
// then nothing. The tooltip takes only the application's name and joins the parts that exist with
// a middle dot.
void TestClipboardDetailPane::descriptionLine()
{
    const ClipboardRecord record = makeRecord(Kind::plainText, false, QStringLiteral("org.gnome.TextEditor"));
    ClipboardDetailFooterInputs inputs(
        details(ClipboardItemRecord::history(record), {ClipboardItemPreview::plainText("hello")}));
    const ClipboardMetadata computed(inputs.item.preview);
    const ClipboardFooterPlan::Loaded loaded(std::pair(inputs.item.preview, computed));

    // No application: the bundle identifier names the source, the tooltip leaves it out.
    ClipboardFooterPlan plan = ClipboardFooterPlan::make(inputs, loaded);
    QCOMPARE(plan.source, std::optional<QString>("org.gnome.TextEditor"));
    QCOMPARE(plan.toolTip, computed.kind + " · " + computed.summary);

    inputs.sourceApp = SourceApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    plan = ClipboardFooterPlan::make(inputs, loaded);
    QCOMPARE(plan.source, std::optional<QString>("Text Editor"));
    QCOMPARE(plan.toolTip, computed.kind + " · Text Editor · " + computed.summary);

    // Without metadata: the record's kind, no summary, only the application in the tooltip.
    plan = ClipboardFooterPlan::make(inputs, std::nullopt);
    QCOMPARE(plan.kind, ClipboardMetadata::kindLabel(Kind::plainText, 1));
    QCOMPARE(plan.summary, QString());
    QCOMPARE(plan.toolTip, QStringLiteral("Text Editor"));

    // No source at all.
    ClipboardDetailFooterInputs anonymous(
        details(ClipboardItemRecord::history(makeRecord(Kind::plainText)), {ClipboardItemPreview::plainText("x")}));
    QCOMPARE(ClipboardFooterPlan::make(anonymous, std::nullopt).source, std::nullopt);
}

// The entry for typed text is recognised by its reserved id. Its menu holds no secure state at
// all, which differs from false: false would mean a switch that is off.
void TestClipboardDetailPane::typedTextHasNoSecureSwitch()
{
    const ClipboardRecord typed = makeRecord(Kind::plainText, false, {}, ClipboardRecord::typedTextID());
    ClipboardDetailFooterInputs inputs(
        details(ClipboardItemRecord::history(typed), {ClipboardItemPreview::plainText("typed")}));
    for (const ClipboardFooterAlternative &alternative : ClipboardFooterPlan::make(inputs, std::nullopt).alternatives)
        QCOMPARE(alternative.menu.isSecure, std::nullopt);
}

// FittingView shows the first alternative that fits its width, so the widest must come first in
// the list. The widgets have fixed sizes, which makes the switching points exact.
void TestClipboardDetailPane::fittingView()
{
    FittingView view;
    auto *wide = new QWidget;
    wide->setFixedSize(300, 20);
    auto *narrow = new QWidget;
    narrow->setFixedSize(120, 30);
    view.setAlternatives({wide, narrow});
    // The hint takes the largest width and the largest height separately, 300 from one widget and
    // 30 from the other, so that changing the alternative does not change the height.
    QCOMPARE(view.sizeHint(), QSize(300, 30));
    // The minimum is the narrowest alternative; with the wide one's 300 a layout could never
    // shrink the view far enough to switch.
    QCOMPARE(view.minimumSizeHint().width(), 120);
    view.resize(400, 30);
    view.show();
    QCOMPARE(view.currentWidget(), wide);
    QVERIFY(wide->isVisible());
    QVERIFY(!narrow->isVisible());
    // The x is 400 - 300 = 100 and the y is (30 - 20) / 2 = 5.
    QCOMPARE(wide->geometry(), QRect(100, 5, 300, 20)); // trailing edge, centred
    // One pixel less than the wide widget needs, so the narrow one takes over.
    view.resize(299, 30);
    QCOMPARE(view.currentWidget(), narrow);
    QVERIFY(!wide->isVisible());
    view.resize(50, 30); // none fits: the last
    QCOMPARE(view.currentIndex(), 1);
    // Exactly the needed width counts as fitting.
    view.resize(300, 30);
    QCOMPARE(view.currentIndex(), 0);
    // An alternative that grows is measured again.
    wide->setFixedSize(350, 20);
    // The view is still 300 wide and the first alternative now needs 350. The check retries
    // because the new measurement may come only with a later event.
    QTRY_COMPARE(view.currentIndex(), 1);
}

// Checks with real widgets what footerDecisions checks on the plan: the width alone decides which
// row is current, and new inputs rebuild the rows.
void TestClipboardDetailPane::footerRowFollowsWidth()
{
    ClipboardDetailFooter footer(services());
    const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(makeRecord(Kind::plainText));
    ClipboardDetailFooterInputs inputs(details(itemRecord, {ClipboardItemPreview::plainText("hello")}));
    footer.setInputs(inputs);
    footer.resize(700, footer.sizeHint().height());
    footer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&footer));
    FittingView *row = footer.buttonRow();
    QTRY_COMPARE(row->currentIndex(), 0);
    QVERIFY(row->currentWidget()->findChild<QPushButton *>("footer-reveal"));
    // Narrow: Save Snippet and More Actions; Reveal is in the menu.
    footer.resize(row->minimumSizeHint().width() + 20, footer.height());
    QTRY_COMPARE(row->currentIndex(), 1);
    QVERIFY(!row->currentWidget()->findChild<QPushButton *>("footer-reveal"));
    // Searches inside the current row, not the whole footer, because the names are looked up per
    // alternative and the hidden row could otherwise answer.
    auto *more = row->currentWidget()->findChild<QToolButton *>("footer-more");
    QVERIFY(more && more->menu());
    QVERIFY(more->menu()->findChild<QAction *>("action-reveal"));
    QVERIFY(!more->menu()->findChild<QAction *>("action-saveAsSnippet"));
    // A snippet keeps its content button however narrow.
    footer.setInputs(ClipboardDetailFooterInputs(
        details(ClipboardItemRecord::snippet({makeRecord(Kind::plainText), QString(), {}, std::nullopt}),
                {ClipboardItemPreview::plainText("hello")})));
    // A snippet's plan has a single alternative, so the compact row has to be gone after the
    // inputs change. Both checks retry to allow for a delayed rebuild.
    QTRY_COMPARE(row->alternatives().size(), 1);
    QTRY_VERIFY(row->currentWidget() && row->currentWidget()->findChild<QPushButton *>("footer-reveal"));
}

// Clicks the footer's controls in turn and compares the whole list at the end, so a missing,
// doubled or misordered signal fails the test.
void TestClipboardDetailPane::footerSendsActions()
{
    ClipboardDetailFooter footer(services());
    QList<Action> sent;
    QObject::connect(&footer, &ClipboardDetailFooter::actionTriggered, &footer,
                     [&sent](Action action) { sent.append(action); });
    // Secure but not locked, since otherwise the Lock button clicked below would not be offered.
    const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(makeRecord(Kind::url, true));
    ClipboardDetailFooterInputs inputs(details(itemRecord, {ClipboardItemPreview::url(QUrl("https://example.org"))}));
    footer.setInputs(inputs);
    footer.resize(800, footer.sizeHint().height());
    footer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&footer));
    // The full row must be current before its widget is fetched, because the Open button is not in
    // the compact one.
    QTRY_COMPARE(footer.buttonRow()->currentIndex(), 0);
    QWidget *row = footer.buttonRow()->currentWidget();
    // One height for the whole row, the Lock button's too.
    QCOMPARE(footer.lockButton()->height(), row->findChild<QPushButton *>("footer-saveAsSnippet")->height());
    footer.lockButton()->click();
    row->findChild<QPushButton *>("footer-saveAsSnippet")->click();
    row->findChild<QPushButton *>("footer-openURL")->click();
    footer.infoButton()->click();
    // Triggers the action directly, so the menu never has to open and no event loop of its own
    // gets in the way.
    row->findChild<QToolButton *>("footer-more")->menu()->findChild<QAction *>("action-delete")->trigger();
    QCOMPARE(sent,
             (QList<Action>{Action::lock, Action::saveAsSnippet, Action::openURL, Action::info, Action::delete_}));
    // The Clip Info button only asks: the card opens when the owner says so.
    QVERIFY(!footer.infoView() || !footer.infoView()->isVisible());
}

// Checks that a metadata result is accepted only for the preview it was computed from. The first
// computation is held back while the footer moves on to a second clip, then released.
void TestClipboardDetailPane::metadataKeyedByPreview()
{
    Gates<ClipboardMetadata> computations;
    // One worker: the second computation starts only after the first one returned, and the first
    // one's answer is on its way to the GUI thread by then.
    WorkerPool single(QStringLiteral("tst-metadata"), 1);
    // Same callbacks as the other tests, with only the pool replaced.
    ClipboardDetailServices oneWorker = services(nullptr, &computations);
    oneWorker.pool = &single;
    ClipboardDetailFooter footer(oneWorker);
    const ClipboardItemRecord first = ClipboardItemRecord::history(makeRecord(Kind::plainText));
    const ClipboardItemRecord second = ClipboardItemRecord::history(makeRecord(Kind::url));
    computations.expect("first");
    computations.expect("https://second.example");
    // The labels are made up so that they cannot be confused with what the footer derives from the
    // record while it waits.
    ClipboardMetadata firstResult;
    firstResult.kind = "First kind";
    firstResult.summary = "first summary";
    firstResult.itemCount = 1;
    ClipboardMetadata secondResult = firstResult;
    secondResult.kind = "Second kind";
    secondResult.summary = "second summary";

    footer.show();
    footer.setInputs(ClipboardDetailFooterInputs(details(first, {ClipboardItemPreview::plainText("first")})));
    // The first computation must be running before the inputs change; if it were still queued it
    // might be dropped, and no late result would exist to test.
    QTRY_COMPARE(computations.calls("first"), 1);
    footer.setInputs(
        ClipboardDetailFooterInputs(details(second, {ClipboardItemPreview::url(QUrl("https://second.example"))})));
    // The first clip's result arrives late: never shown for the second.
    computations.answer("first", firstResult);
    QTRY_COMPARE(computations.calls("https://second.example"), 1);
    // Delivers whatever is already queued for this thread, so that the checks below run after the
    // first result had its chance to show.
    QCoreApplication::processEvents();
    QCOMPARE(footer.loadedMetadata(), std::nullopt);
    // Until a matching result is there, the kind comes from the record and the summary stays
    // empty.
    QCOMPARE(footer.kindText(), ClipboardMetadata::kindLabel(Kind::url, 1));
    QCOMPARE(footer.summaryText(), QString());
    // Created after the late result was dealt with and before the second answer, so it can neither
    // miss the signal nor record one from before.
    QSignalSpy loaded(&footer, &ClipboardDetailFooter::metadataLoaded);
    computations.answer("https://second.example", secondResult);
    QVERIFY(loaded.wait());
    QCOMPARE(footer.kindText(), QStringLiteral("Second kind"));
    QCOMPARE(footer.summaryText(), QStringLiteral("second summary"));

    // A locked clip computes nothing and is described by its record and the row's count.
    const ClipboardItemRecord locked = ClipboardItemRecord::history(makeRecord(Kind::plainText, true));
    // No content is given, as for a secure clip that has not been opened.
    ClipboardDetailFooterInputs lockedInputs(ClipboardEntryDetails(locked, std::nullopt));
    lockedInputs.isLocked = true;
    lockedInputs.listItem = listItem(locked, 3);
    footer.setInputs(lockedInputs);
    QVERIFY(!footer.isComputingMetadata());
    // The count of 3 is taken from the list row, since there is no preview to count.
    QCOMPARE(footer.kindText(), ClipboardMetadata::kindLabel(Kind::plainText, 3));
    QCOMPARE(footer.summaryText(), ClipboardMetadata(locked.record(), 3).summary);
    QCOMPARE(computations.calls(""), 0);
}

// Whether the card is open is the owner's state, passed in through isInfoPresented. The footer
// follows it and reports back only when the card closes without the owner asking; otherwise the
// owner would be told of its own change.
void TestClipboardDetailPane::infoPopover()
{
    ClipboardDetailFooter footer(services());
    QList<bool> written;
    QObject::connect(&footer, &ClipboardDetailFooter::infoDismissed, &footer, [&written] { written.append(false); });
    const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(makeRecord(Kind::plainText));
    ClipboardDetailFooterInputs inputs(details(itemRecord, {ClipboardItemPreview::plainText("hello")}));
    footer.setInputs(inputs);
    footer.resize(600, footer.sizeHint().height());
    footer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&footer));
    // The tint shows the open state: secondary label colour while closed, accent colour while
    // open.
    QCOMPARE(footer.infoTint(), panel::secondaryLabelColor(footer.palette()));

    inputs.isInfoPresented = true;
    footer.setInputs(inputs);
    QVERIFY(footer.infoView() && footer.infoView()->isVisible());
    QCOMPARE(footer.infoTint(), panel::accentColor(footer.palette()));
    // The owner closes it: nothing is written back.
    inputs.isInfoPresented = false;
    footer.setInputs(inputs);
    QVERIFY(!footer.infoView()->isVisible());
    QCOMPARE(footer.infoTint(), panel::secondaryLabelColor(footer.palette()));
    QCOMPARE(written, QList<bool>());
    // The user dismisses it: false is written once.
    inputs.isInfoPresented = true;
    footer.setInputs(inputs);
    QVERIFY(footer.infoView()->isVisible());
    // Closing the widget itself stands for the user's dismissal, as the inputs still say that the
    // card is presented.
    footer.infoView()->close();
    QCOMPARE(written, QList<bool>{false});
}

// Follows the ownership of prepared files through three loads: one cancelled, one shown, one
// failed. The test keeps weak pointers only, so a file expires as soon as the view and the gate
// have let go of it.
void TestClipboardDetailPane::nativePreviewDropsStaleFiles()
{
    QTemporaryDir folder;
    // Writes a real file, since the embedded preview opens what it is given; the path in the
    // clip's preview serves only as the gate's key.
    const auto fileAt = [&folder](const QString &name) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("some text\n");
        file.close();
        return ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(file.fileName()));
    };
    Gates<std::shared_ptr<ClipboardPreparedFile>> files;
    files.expect("a.txt");
    files.expect("b.txt");
    const ClipboardItemPreview first = previewOfKind(Kind::file, 0).file({QUrl::fromLocalFile("/x/a.txt"), {}});
    const ClipboardItemPreview second = ClipboardItemPreview::file({QUrl::fromLocalFile("/x/b.txt"), {}});

    ClipboardNativePreviewView view(services(&files), first);
    view.resize(300, 200);
    view.show();
    QTRY_COMPARE(files.calls("a.txt"), 1);
    QCOMPARE(view.currentState().kind, ClipboardNativePreviewView::State::Kind::loading);
    view.setPreview(second);
    // The first load still blocks its worker here, so this passes only if the new load neither
    // waits for the old one nor needs its thread.
    QTRY_COMPARE(files.calls("b.txt"), 1);

    std::shared_ptr<ClipboardPreparedFile> late = fileAt("a.txt");
    const std::weak_ptr<ClipboardPreparedFile> lateRef = late;
    // Moved in, not copied: a pointer left in the test would keep the file alive and the expiry
    // check could not succeed.
    files.answer("a.txt", std::move(late));
    // The first file arrives for a cancelled load: released at once, never shown.
    QTRY_VERIFY(lateRef.expired());
    // The second load is still pending, so the late file must not have ended the loading state
    // either.
    QCOMPARE(view.currentState().kind, ClipboardNativePreviewView::State::Kind::loading);
    QVERIFY(!view.quickLook()->file());

    std::shared_ptr<ClipboardPreparedFile> shown = fileAt("b.txt");
    const std::weak_ptr<ClipboardPreparedFile> shownRef = shown;
    files.answer("b.txt", std::move(shown));
    QTRY_COMPARE(view.currentState().kind, ClipboardNativePreviewView::State::Kind::ready);
    // The embedded preview has to hold the very object that was prepared, not another one for the
    // same path.
    QCOMPARE(view.quickLook()->file(), shownRef.lock());
    QCOMPARE(view.shownWidget(), view.quickLook());

    // The next preview lets go of the file (kept state and the embedded preview alike).
    files.expect("c.txt");
    view.setPreview(ClipboardItemPreview::file({QUrl::fromLocalFile("/x/c.txt"), {}}));
    // Checked while "c.txt" is still unanswered, which shows that the change of preview itself
    // releases the old file, not the arrival of the next one.
    QTRY_VERIFY(shownRef.expired());
    files.fail("c.txt");
    QTRY_COMPARE(view.currentState().kind, ClipboardNativePreviewView::State::Kind::failed);
}

// With no gate the callback throws at once. The view must turn that into the empty state and leave
// the description blank, so the exception's text does not reach the user.
void TestClipboardDetailPane::nativePreviewFailure()
{
    ClipboardNativePreviewView view(services(), previewOfKind(Kind::png, 0));
    view.resize(300, 200);
    view.show();
    QTRY_COMPARE(view.currentState().kind, ClipboardNativePreviewView::State::Kind::failed);
    auto *empty = qobject_cast<panel::EmptyStateWidget *>(view.shownWidget());
    QVERIFY(empty);
    QCOMPARE(empty->title(), QStringLiteral("No Preview"));
    QCOMPARE(empty->description(), QString());
}

// A clip counts as locked when it is secure, was listed without its items, and has no unlocked
// copy of the same record. Each of the first four rows varies one of these; the last is a clip
// that is not secure.
void TestClipboardDetailPane::displayedAndLocked_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("listedWithItems");
    QTest::addColumn<int>("unlocked"); // 0 none, 1 of the same record, 2 of another record
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("showsUnlocked");

    QTest::newRow("secure, not unlocked") << true << false << 0 << true << false;
    QTest::newRow("secure, unlocked copy") << true << false << 1 << false << true;
    QTest::newRow("secure, another record's copy") << true << false << 2 << true << false;
    QTest::newRow("secure, listed with items") << true << true << 0 << false << false;
    QTest::newRow("not secure, no items") << false << false << 0 << false << false;
}

// Checks the two static decisions first, then that the view and its footer act on the same ones.
void TestClipboardDetailPane::displayedAndLocked()
{
    QFETCH(bool, secure);
    QFETCH(bool, listedWithItems);
    QFETCH(int, unlocked);
    QFETCH(bool, locked);
    QFETCH(bool, showsUnlocked);

    const ClipboardRecord record = makeRecord(Kind::plainText, secure);
    const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(record);
    // The copy made below names a different application, so the footer check can tell which of the
    // two entries the source was taken from.
    const SourceApp listed{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    ClipboardDetailViewInputs inputs(listedWithItems
                                         ? details(itemRecord, {ClipboardItemPreview::plainText("listed")}, listed)
                                         : ClipboardEntryDetails(itemRecord, listed));
    if (unlocked) {
        // A fresh record gets a random id, so value 2 gives a copy that is unlocked but belongs to
        // another clip and must be ignored.
        const ClipboardItemRecord copyRecord =
            unlocked == 1 ? itemRecord : ClipboardItemRecord::history(makeRecord(Kind::plainText, true));
        inputs.unlockedItem = details(copyRecord, {ClipboardItemPreview::plainText("secret")},
                                      SourceApp{QStringLiteral("other"), QStringLiteral("Other")});
    }
    QCOMPARE(ClipboardDetailView::isLocked(inputs), locked);
    QCOMPARE(&ClipboardDetailView::displayedItem(inputs) == &*inputs.unlockedItem, showsUnlocked);

    Placeholders placeholders;
    ClipboardDetailView view(services(), placeholders.factory());
    view.setInputs(inputs);
    view.resize(500, 500);
    view.show();
    QCOMPARE(view.shown(), locked ? ClipboardDetailView::Shown::locked : ClipboardDetailView::Shown::single);
    QCOMPARE(placeholders.made, locked ? 1 : 0);
    const ClipboardDetailFooterInputs &footer = *view.footer()->inputs();
    QCOMPARE(footer.isLocked, locked);
    QCOMPARE(footer.item, ClipboardDetailView::displayedItem(inputs));
    // The source application is the listed entry's, also under an unlocked copy.
    QCOMPARE(footer.sourceApp, std::optional<SourceApp>(listed));
    // Not secure and without items: nothing is locked, yet there is nothing to draw, so an
    // explanation takes the preview's place.
    if (!secure) {
        auto *empty = qobject_cast<panel::EmptyStateWidget *>(view.singlePreview());
        QVERIFY(empty);
        QCOMPARE(empty->title(), QStringLiteral("No Preview"));
        QCOMPARE(empty->description(), QStringLiteral("This clip doesn’t have a supported preview."));
    }
}

// The placeholder must survive updates to the same clip, so that whatever it holds during an
// authentication is not lost, and must be replaced when the clip changes. Its identity includes
// whether the clip is history or a snippet, not just the id.
void TestClipboardDetailPane::placeholderIdentity()
{
    Placeholders placeholders;
    ClipboardDetailView view(services(), placeholders.factory());
    view.resize(500, 500);
    view.show();
    const QUuid id = QUuid::createUuid();
    const ClipboardRecord record = makeRecord(Kind::plainText, true, {}, id);
    const ClipboardItemRecord history = ClipboardItemRecord::history(record);
    ClipboardDetailViewInputs inputs((ClipboardEntryDetails(history, std::nullopt)));
    view.setInputs(inputs);
    QCOMPARE(placeholders.made, 1);
    // A QPointer turns null when the widget is destroyed, which lets the test see the old
    // placeholder go later.
    QPointer<QWidget> first = view.placeholder();
    QVERIFY(first && first->isVisible());

    // An authentication under way reaches the same placeholder.
    inputs.isAuthenticatingItem = true;
    view.setInputs(inputs);
    QCOMPARE(placeholders.made, 1);
    QCOMPARE(view.placeholder(), first.data());
    // The false comes from creation and the true from the setter, so the update did not build a
    // new widget.
    QCOMPARE(placeholders.authenticating, (QList<bool>{false, true}));

    // A snippet with the same identifier gets a fresh one.
    ClipboardDetailViewInputs snippet(
        ClipboardEntryDetails(ClipboardItemRecord::snippet({record, QString(), {}, std::nullopt}), std::nullopt));
    view.setInputs(snippet);
    QCOMPARE(placeholders.made, 2);
    QVERIFY(view.placeholder() != first.data());
    // Retried because the old widget may be deleted only once control is back in the event loop.
    QTRY_VERIFY(!first);

    // Unlocked, then locked again: the placeholder goes and comes back anew.
    snippet.unlockedItem = details(snippet.item.itemRecord, {ClipboardItemPreview::plainText("secret")});
    // The unlocked copy belongs to this snippet, so the content replaces the placeholder.
    view.setInputs(snippet);
    QCOMPARE(view.shown(), ClipboardDetailView::Shown::single);
    QVERIFY(!view.placeholder());
    snippet.unlockedItem.reset();
    view.setInputs(snippet);
    // The third one is new; the placeholder from before unlocking is not kept and shown again.
    QCOMPARE(placeholders.made, 3);
}

namespace {
// Stands for the owner's unlock handler. It ignores the request, so the test can pass null, and
// returns the message of a failed attempt.
QCoro::Task<std::optional<QString>> failingUnlock(std::shared_ptr<ItemAuthenticationRequest>)
{
    co_return QStringLiteral("Wrong password");
}
// Takes the callback by value so that the coroutine has its own copy while suspended. The two
// pointers must stay valid until done is set, which happens after the result is stored.
QCoro::Task<> callUnlock(ClipboardDetailView::UnlockItem unlock, std::optional<QString> *result, bool *done)
{
    *result = co_await unlock(nullptr);
    *done = true;
}
} // namespace

// Checks the way back from the placeholder: the callback it was given must reach the handler set
// on the view and return that handler's message unchanged.
void TestClipboardDetailPane::unlockForwarded()
{
    Placeholders placeholders;
    ClipboardDetailView view(services(), placeholders.factory());
    view.setOnUnlockItem(&failingUnlock);
    view.setInputs(ClipboardDetailViewInputs(
        ClipboardEntryDetails(ClipboardItemRecord::history(makeRecord(Kind::plainText, true)), std::nullopt)));
    QVERIFY(placeholders.lastUnlock);
    std::optional<QString> result;
    bool done = false;
    // The returned task is not kept. A QCoro task starts at once and goes on to its end without
    // its handle, so waiting for done is enough.
    callUnlock(placeholders.lastUnlock, &result, &done);
    QTRY_VERIFY(done);
    QCOMPARE(result, std::optional<QString>("Wrong password"));
}

// Actions from a row carry that row's index, counted from 0, while the captions count from 1. A
// mix-up of the two would open the wrong item.
void TestClipboardDetailPane::itemIndices()
{
    Placeholders viewPlaceholders;
    ClipboardDetailView view(services(), viewPlaceholders.factory());
    QList<std::pair<Action, int>> sent;
    QObject::connect(&view, &ClipboardDetailView::actionTriggered, &view, [&sent](Action action, int index) {
        sent.append({action, index});
    });
    const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(makeRecord(Kind::plainText));
    ClipboardDetailViewInputs inputs(
        details(itemRecord, {ClipboardItemPreview::plainText("one"), ClipboardItemPreview::plainText("two"),
                             ClipboardItemPreview::url(QUrl("https://example.org"))}));
    view.setInputs(inputs);
    // Tall enough for all three rows; rows are built only as they come into view, so a low window
    // could leave the last one missing.
    view.resize(500, 1200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.shown(), ClipboardDetailView::Shown::list);
    QTRY_COMPARE(view.builtRowCount(), 3);
    // The third preview is the link, so a click on its card must send index 2.
    auto *link = qobject_cast<ClipboardLinkPreview *>(view.rowPreview(2));
    QVERIFY(link);
    QTest::mouseClick(link->card(), Qt::LeftButton);
    QCOMPARE(sent, (QList<std::pair<Action, int>>{{Action::openURL, 2}}));
    // Every footer action concerns the clip as a whole.
    view.footer()->infoButton()->click();
    // The view adds index 0 to what the footer sends, since the footer's signal has no index.
    QCOMPARE(sent.last(), std::pair(Action::info, 0));
    // The captions count from 1.
    QVERIFY(view.itemList()->widget()->findChild<QLabel *>() != nullptr);
    QStringList captions;
    for (const QLabel *label : view.itemList()->widget()->findChildren<QLabel *>()) {
        if (label->text().startsWith("Item "))
            captions.append(label->text());
    }
    // Sorted because the order of findChildren follows the object tree, which need not match the
    // order on screen.
    captions.sort();
    QCOMPARE(captions, (QStringList{"Item 1", "Item 2", "Item 3"}));
}

// Guards the cost of large clips: with 3000 files, only rows near the visible part may have
// widgets. Building them all would stall the interface.
void TestClipboardDetailPane::lazyRows()
{
    Placeholders viewPlaceholders;
    ClipboardDetailView view(services(), viewPlaceholders.factory());
    QList<ClipboardItemPreview> previews;
    for (int i = 0; i < 3000; ++i)
        previews.append(ClipboardItemPreview::file({QUrl::fromLocalFile(QStringLiteral("/x/%1.txt").arg(i)), {}}));
    view.setInputs(ClipboardDetailViewInputs(details(ClipboardItemRecord::history(makeRecord(Kind::file)), previews)));
    view.resize(500, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.builtRowCount() > 0);
    const int screenful = view.builtRowCount();
    // The message prints the actual count when the limit is exceeded.
    QVERIFY2(screenful <= 5, qPrintable(QString::number(screenful)));
    QVERIFY(view.rowPreview(0));
    QVERIFY(!view.rowPreview(2999));
    view.itemList()->verticalScrollBar()->setValue(view.itemList()->verticalScrollBar()->maximum());
    QTRY_VERIFY(view.rowPreview(2999));
    // Allows for one screenful at each end plus one row between them: with 5 rows to a screen that
    // is at most 11, far from 3000 even after a jump to the end.
    QVERIFY(view.builtRowCount() <= 2 * screenful + 1);
}

// The font is chosen by the source application's identifier. The match is exact, including case,
// so the upper case form of a listed terminal is not monospaced.
void TestClipboardDetailPane::monospaced_data()
{
    QTest::addColumn<std::optional<QString>>("bundleID");
    QTest::addColumn<bool>("rich");
    QTest::addColumn<bool>("monospaced");
    QTest::newRow("terminal") << std::optional<QString>("org.gnome.Terminal") << false << true;
    QTest::newRow("code") << std::optional<QString>("code") << false << true;
    QTest::newRow("other case") << std::optional<QString>("ORG.GNOME.TERMINAL") << false << false;
    QTest::newRow("editor") << std::optional<QString>("org.gnome.TextEditor") << false << false;
    QTest::newRow("no source") << std::optional<QString>() << false << false;
    QTest::newRow("rich text from a terminal") << std::optional<QString>("org.gnome.Terminal") << true << false;
}

void TestClipboardDetailPane::monospaced()
{
    QFETCH(std::optional<QString>, bundleID);
    QFETCH(bool, rich);
    QFETCH(bool, monospaced);
    // Pins the size of the list, so adding or removing an application has to be repeated here.
    QCOMPARE(ClipboardDetailView::monospacedSourceApps().size(), 16);

    ClipboardItemPreview preview = ClipboardItemPreview::plainText("ls -la");
    if (rich) {
        // The doubled backslashes are C++ escapes; the data itself is a short RTF text with "ls"
        // in bold.
        const QByteArray rtf = "{\\rtf1\\ansi {\\b ls} -la}";
        preview = ClipboardItemPreview::richText(*ClipboardRichTextPreview::make(rtf, Kind::rtf));
    }
    Placeholders viewPlaceholders;
    ClipboardDetailView view(services(), viewPlaceholders.factory());
    view.setInputs(ClipboardDetailViewInputs(details(
        ClipboardItemRecord::history(makeRecord(rich ? Kind::rtf : Kind::plainText, false, bundleID)), {preview})));
    auto *text = qobject_cast<ClipboardTextPreview *>(view.singlePreview());
    QVERIFY(text);
    const std::optional<ClipboardTextPreviewContent> &content = text->textView()->source();
    QVERIFY(content);
    const auto *plain = std::get_if<ClipboardTextPreviewContent::PlainText>(&content->value);
    // Rich text must not arrive as the plain variant, which is the one that carries the font
    // design. For the rich row the monospaced column is therefore not compared.
    QCOMPARE(plain != nullptr, !rich);
    if (plain)
        QCOMPARE(plain->design == ClipboardFontDesign::monospaced, monospaced);
}

// Text copied out of a secure clip has to be marked as concealed even while the clip is unlocked.
// The mark follows the record's secure flag, so the second half shows the same view leaving an
// ordinary clip unmarked.
void TestClipboardDetailPane::concealedCopies()
{
    Placeholders viewPlaceholders;
    ClipboardDetailView view(services(), viewPlaceholders.factory());
    const ClipboardItemRecord secure = ClipboardItemRecord::history(makeRecord(Kind::plainText, true));
    ClipboardDetailViewInputs inputs((ClipboardEntryDetails(secure, std::nullopt)));
    // Without this copy the view would show the placeholder, and there would be no text widget to
    // ask.
    inputs.unlockedItem = details(secure, {ClipboardItemPreview::plainText("secret")});
    view.setInputs(inputs);
    auto *text = qobject_cast<ClipboardTextPreview *>(view.singlePreview());
    QVERIFY(text);
    QVERIFY(text->textView()->concealsClipboardWrites());

    Placeholders plainViewPlaceholders;
    ClipboardDetailView plainView(services(), plainViewPlaceholders.factory());
    plainView.setInputs(ClipboardDetailViewInputs(
        details(ClipboardItemRecord::history(makeRecord(Kind::plainText)), {ClipboardItemPreview::plainText("open")})));
    auto *plainText = qobject_cast<ClipboardTextPreview *>(plainView.singlePreview());
    QVERIFY(plainText);
    QVERIFY(!plainText->textView()->concealsClipboardWrites());
}

// A long path is shortened to one line, and its start and its file name must both stay readable.
// The full path remains in the tooltip.
void TestClipboardDetailPane::filePathLine()
{
    Placeholders viewPlaceholders;
    ClipboardDetailView view(services(), viewPlaceholders.factory());
    // Built from the current home directory, so the "~" form can be expected on whatever account
    // runs the test.
    const QString path = QDir::homePath() + QStringLiteral("/Documents/a rather long folder name/report.pdf");
    const ClipboardItemPreview file = ClipboardItemPreview::file({QUrl::fromLocalFile(path), {}});
    view.setInputs(ClipboardDetailViewInputs(details(ClipboardItemRecord::history(makeRecord(Kind::file)), {file})));
    // Narrow enough that the path cannot fit and has to be shortened.
    view.resize(220, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *line = view.singlePreview()->findChild<QLabel *>("file-path");
    QVERIFY(line);
    QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(line->toolTip(), QStringLiteral("~/Documents/a rather long folder name/report.pdf"));
    // The character is the horizontal ellipsis. The check retries because the text depends on the
    // label's final width.
    QTRY_VERIFY(line->text().contains(QChar(0x2026)));
    QVERIFY(line->text().startsWith("~/"));
    QVERIFY(line->text().endsWith("report.pdf"));
    QVERIFY(!line->text().contains('\n'));
    // The font may only ask for a fixed pitch or happen to resolve to one, so both the request and
    // the font actually used are accepted.
    QCOMPARE(line->font().fixedPitch() || QFontInfo(line->font()).fixedPitch(), true);
}

// Supplies main with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestClipboardDetailPane)
#include "tst_clipboarddetailpane.moc"
