// The draft of the item being edited: what it is made of for each origin, the names of new
// snippets, unsaved changes and whether it may be saved or typed, the shortcut it stores and how it
// follows the stored one, carried edits, focus requests, its row text and type label, and the
// items a save stores.
#include "app/editor/ClipboardEditorDraft.h"
#include "app/tasks/WorkerPool.h"
#include "core/model/ClipboardTypingContent.h"
#include "support/AwaitTask.h"
#include "support/EditorFixtures.h"
#include "support/EditorMetaTypes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace lumetra;
using Draft = ClipboardEditorDraft;
using State = ClipboardEditorDraft::ContentState;
using test::EditorEntry;

// The data tables carry optional shortcuts through QTest columns and QFETCH, which work with Qt's
// metatypes. The macro specialises a template, so it has to stand at global scope with the full
// type name, before the tests that use the type.
Q_DECLARE_METATYPE(std::optional<lumetra::SnippetShortcut>)

namespace {

// One modifier bit that the Caps Lock rows OR into a stored mask. The draft is expected to report
// the shortcut without it and not to count its removal as an edit.
constexpr qint64 capsLock = 65536;
// The baseline the tests compare with: an expected original equal to this one means the draft kept
// what it was built from. Its action is copy, which is also what a draft without a shortcut
// reports, so tests that need a visible change of action use typeText.
const SnippetShortcut storedShortcut{9, HotKeyCombination::command | HotKeyCombination::shift,
                                     SnippetShortcut::Action::copy};

// The title "Stored" differs on purpose from the name "Given" that existing() and seeded() pass,
// so a check of the name tells which of the two the draft took. A secure entry without items plays
// the part of content that has not been unlocked yet.
ClipboardEntryDetails snippetEntry(std::optional<SnippetShortcut> shortcut = storedShortcut, bool secure = false,
                                   bool withItems = true)
{
    EditorEntry entry;
    entry.snippet = true;
    entry.title = QStringLiteral("Stored");
    entry.shortcut = shortcut;
    entry.secure = secure;
    entry.withItems = withItems;
    return test::editorDetails(entry);
}

// Sets neither a title nor a shortcut, so a draft of it keeps the name it is given and starts
// without a shortcut.
ClipboardEntryDetails historyEntry(bool secure = false, bool withItems = true)
{
    EditorEntry entry;
    entry.secure = secure;
    entry.withItems = withItems;
    return test::editorDetails(entry);
}

// Builds a draft that edits the entry itself. With withText false the text model is null, and the
// state then depends on the entry: locked when a secure entry has no items, preserved when the
// items are there. The typing argument tells the draft what typing its content would give while
// the items are absent.
std::unique_ptr<Draft> existing(const ClipboardEntryDetails &details, bool withText = true,
                                std::optional<ClipboardTypingContent> typing = std::nullopt)
{
    return std::make_unique<Draft>(QStringLiteral("Given"), Draft::Origin::existing(details),
                                   withText ? test::plainTextModel({QStringLiteral("Some text")}) : nullptr,
                                   details.isSecure(), typing);
}

// Builds a new snippet that takes its content from the seed. No text model is passed, so the
// content is expected as preserved or locked, never as editable, and the draft gets an identifier
// of its own.
std::unique_ptr<Draft> seeded(const ClipboardEntryDetails &seed, const QString &name = QStringLiteral("Given"))
{
    return std::make_unique<Draft>(name, Draft::Origin::newSnippet(seed), nullptr, seed.isSecure(), std::nullopt);
}

// Types at the end of the first buffer.
void type(Draft &draft, const QString &text)
{
    // Writes to the document directly, with no view involved, so the draft has to notice the edit
    // from its buffer. The draft needs a text model with at least one buffer; front() on an empty
    // list is undefined.
    QTextCursor cursor(draft.textModel()->buffers().front()->document());
    // A cursor made from a document starts at position 0, so without this move the text would go
    // in front of what is already there.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

} // namespace

// Each test slot with a matching _data slot runs once per row of that table, and every slot builds
// its own drafts, so rows do not affect one another. The worker pools are shared by the object;
// contentItems() is the slot that needs them.
class TestEditorDraft : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // The origin column is a key into the chain of branches in construction(), and a key that
    // matches none of them ends in the last branch, the locked seed. A new row therefore needs a
    // branch of its own. The state column also says whether a text model is expected.
    void construction_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("storedIdentifier");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<SnippetShortcut>>("shortcut");

        const std::optional<SnippetShortcut> none;
        QTest::newRow("history text") << "history text" << State::editable << true << "Given" << none;
        // The draft is told that its content would type as text and still has to be locked:
        // knowing the typing content does not open the item.
        QTest::newRow("secure history, content not loaded")
            << "secure locked" << State::locked << true << "Given" << none;
        QTest::newRow("secure history, content loaded")
            << "secure loaded" << State::preserved << true << "Given" << none;
        QTest::newRow("image") << "image" << State::preserved << true << "Given" << none;
        QTest::newRow("stored snippet: its title and shortcut")
            << "snippet" << State::editable << true << "Stored" << std::optional(storedShortcut);
        QTest::newRow("new empty snippet") << "new" << State::editable << false << "Given" << none;
        // The seed has both a title and a shortcut, and neither may pass to the new snippet. Two
        // snippets would otherwise start out with the same shortcut.
        QTest::newRow("new snippet from a snippet: the given name, no shortcut")
            << "seeded" << State::preserved << false << "Given" << none;
        QTest::newRow("new snippet from a locked secure entry")
            << "seeded locked" << State::locked << false << "Given" << none;
    }
    void construction()
    {
        QFETCH(QString, origin);
        QFETCH(State, state);
        QFETCH(bool, storedIdentifier);
        QFETCH(QString, name);
        QFETCH(std::optional<SnippetShortcut>, shortcut);

        // Stays empty for the "new" origin alone, and so also serves as the expectation for
        // whether the draft has an entry.
        std::optional<ClipboardEntryDetails> entry;
        std::unique_ptr<Draft> draft;
        if (origin == QLatin1String("history text")) {
            entry = historyEntry();
            draft = existing(*entry);
        } else if (origin == QLatin1String("secure locked")) {
            entry = historyEntry(true, false);
            draft = existing(*entry, false, ClipboardTypingContent::text);
        } else if (origin == QLatin1String("secure loaded")) {
            entry = historyEntry(true, true);
            // The item is text, but no text model is passed, so the draft must report preserved
            // content and not editable content.
            draft = existing(*entry, false);
        } else if (origin == QLatin1String("image")) {
            EditorEntry image;
            image.image = true;
            entry = test::editorDetails(image);
            draft = existing(*entry, false);
        } else if (origin == QLatin1String("snippet")) {
            entry = snippetEntry();
            draft = existing(*entry);
        } else if (origin == QLatin1String("new")) {
            // The model argument is null here too, yet the row expects editable content with a
            // text model: a new snippet without a seed makes its own.
            draft = std::make_unique<Draft>(QStringLiteral("Given"), Draft::Origin::newSnippet(), nullptr, false,
                                            std::nullopt);
        } else if (origin == QLatin1String("seeded")) {
            entry = snippetEntry();
            draft = seeded(*entry);
        } else {
            entry = snippetEntry(std::nullopt, true, false);
            draft = seeded(*entry);
        }
        QCOMPARE(draft->contentState(), state);
        // A text model exists exactly when the content is editable. Code that reads the state as
        // editable may therefore use the model, and in the other two states it must not.
        QCOMPARE(draft->textModel() != nullptr, state == State::editable);
        QCOMPARE(draft->name(), name);
        QCOMPARE(draft->originalName(), name);
        QCOMPARE(draft->originalShortcut(), shortcut);
        QCOMPARE(draft->effectiveShortcut(), shortcut);
        // Copy is expected in every row, also where there is no shortcut: the action has a value
        // of its own even while no key is set.
        QCOMPARE(draft->shortcutAction(), SnippetShortcut::Action::copy);
        QCOMPARE(draft->requestedFocus(), std::nullopt);
        QCOMPARE(draft->focusRequest(), 0);
        QVERIFY(!draft->id().isNull());
        // A draft of an existing entry takes over that entry's identifier, a seeded one must
        // differ from its seed. Without an entry there is nothing to compare with, and the
        // non-null check above has to do.
        if (entry)
            QCOMPARE(draft->id() == entry->id(), storedIdentifier);
        QCOMPARE(draft->entry().has_value(), entry.has_value());
        // The identifier is that of the secure source, also for a new snippet seeded from it,
        // whose own id differs. For the locked seed the draft thus has one id while
        // secureEntryID() names another.
        QCOMPARE(draft->secureEntryID(), entry && entry->isSecure() ? std::optional(entry->id()) : std::nullopt);
    }

    // The first free name wins, counting from "Untitled" and then from 2. With "Untitled" and
    // "Untitled 3" stored, the result is "Untitled 2"; with just "Untitled 2" stored, the bare
    // name is still free. Names are compared with their letter case, so "untitled" does not occupy
    // "Untitled".
    void emptySnippetNames_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("name");
        QTest::newRow("none stored") << QStringList{} << "Untitled";
        QTest::newRow("Untitled and Untitled 2") << QStringList{"Untitled", "Untitled 2"} << "Untitled 3";
        QTest::newRow("only Untitled 2") << QStringList{"Untitled 2"} << "Untitled";
        QTest::newRow("another letter case") << QStringList{"untitled", "UNTITLED"} << "Untitled";
        QTest::newRow("a gap") << QStringList{"Untitled", "Untitled 3"} << "Untitled 2";
    }
    void emptySnippetNames()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, name);
        const std::unique_ptr<Draft> draft = Draft::emptySnippet(stored);
        QCOMPARE(draft->name(), name);
        QVERIFY(draft->isNewSnippet());
        QCOMPARE(draft->contentState(), State::editable);
        // An empty snippet has one empty buffer and not an empty list, so there is a document to
        // type into at once.
        QCOMPARE(draft->textModel()->buffers().size(), size_t(1));
        QVERIFY(!draft->requiresAuthentication());
        // A draft made by emptySnippet() already carries one focus request for the name, so its
        // counter starts at 1. A draft made through the constructor starts with no field and 0, as
        // construction() checks.
        QCOMPARE(draft->requestedFocus(), std::optional(ClipboardEditorField::name));
        QCOMPARE(draft->focusRequest(), 1);
        QCOMPARE(draft->contentText(), QString());
        QCOMPARE(draft->contentTypeLabel(), QStringLiteral("Text"));
    }

    // The two flags are separate questions. A blank name is a change but cannot be saved on a
    // snippet, while a history item may have one. Nothing unchanged can be saved in these rows,
    // not even a new empty snippet.
    void changes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("untouched new empty snippet") << "new" << false << false;
        QTest::newRow("text typed into a new empty snippet") << "new typed" << true << true;
        // Counts as unsaved before any edit, unlike the new empty snippet: the content it took
        // from the history item is not yet stored as a snippet.
        QTest::newRow("new snippet from a history item") << "seeded" << true << true;
        QTest::newRow("new snippet from a history item, blank name") << "seeded blank" << true << false;
        QTest::newRow("snippet renamed to spaces") << "snippet spaces" << true << false;
        QTest::newRow("snippet renamed to an empty name") << "snippet empty" << true << false;
        QTest::newRow("history item renamed to spaces") << "history spaces" << true << true;
        QTest::newRow("history item untouched") << "history" << false << false;
        QTest::newRow("secure flag turned on") << "secure on" << true << true;
        QTest::newRow("only the shortcut's action") << "action" << true << true;
        QTest::newRow("shortcut removed") << "removed" << true << true;
        // The draft drops the Caps Lock bit when it reads the entry. If it compared with the raw
        // stored mask, such a snippet would look edited as soon as it was opened.
        QTest::newRow("stored mask with Caps Lock") << "caps lock" << false << false;
        QTest::newRow("locked content") << "locked" << false << false;
        QTest::newRow("name changed and changed back") << "back" << false << false;
    }
    void changes()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, unsaved);
        QFETCH(bool, canSave);
        std::unique_ptr<Draft> draft;
        if (scenario.startsWith(QLatin1String("new"))) {
            draft = Draft::emptySnippet({});
            if (scenario == QLatin1String("new typed"))
                type(*draft, QStringLiteral("x"));
        } else if (scenario.startsWith(QLatin1String("seeded"))) {
            // The blank name is a space and a line break, so a test for an empty string or for
            // spaces alone would not catch it.
            draft = seeded(historyEntry(),
                           scenario == QLatin1String("seeded") ? QStringLiteral("Entry") : QStringLiteral(" \n"));
        } else if (scenario.startsWith(QLatin1String("history"))) {
            draft = existing(historyEntry());
            if (scenario == QLatin1String("history spaces"))
                draft->setName(QStringLiteral("   "));
        } else if (scenario == QLatin1String("caps lock")) {
            SnippetShortcut withCapsLock = storedShortcut;
            withCapsLock.modifiers |= capsLock;
            draft = existing(snippetEntry(withCapsLock));
            // The original is already the reduced shortcut, so original and current value are
            // compared in the same form.
            QCOMPARE(draft->originalShortcut(), std::optional(storedShortcut));
        } else if (scenario == QLatin1String("locked")) {
            draft = existing(snippetEntry(storedShortcut, true, false), false);
        } else {
            draft = existing(snippetEntry());
            if (scenario == QLatin1String("snippet spaces"))
                draft->setName(QStringLiteral("   "));
            else if (scenario == QLatin1String("snippet empty"))
                draft->setName(QString());
            else if (scenario == QLatin1String("secure on"))
                draft->setRequiresAuthentication(true);
            else if (scenario == QLatin1String("action"))
                draft->setShortcutAction(SnippetShortcut::Action::typeText);
            else if (scenario == QLatin1String("removed"))
                draft->setShortcut(std::nullopt);
            else if (scenario == QLatin1String("back")) {
                // Changes are judged by comparing with the original value and not by a flag set on
                // the first edit, so going there and back leaves nothing to save.
                draft->setName(QStringLiteral("Other"));
                draft->setName(QStringLiteral("Stored"));
            }
        }
        QCOMPARE(draft->hasUnsavedChanges(), unsaved);
        QCOMPARE(draft->canSave(), canSave);
    }

    // Where the answer comes from depends on the state: locked content relies on the typing
    // content passed in, preserved content on its items. A preserved file can be typed and a
    // preserved image cannot.
    void canTypeContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("typeable");
        QTest::newRow("editable text") << "editable" << true;
        QTest::newRow("locked, typing content known") << "locked text" << true;
        QTest::newRow("locked, typing content unknown") << "locked" << false;
        QTest::newRow("preserved image") << "image" << false;
        QTest::newRow("preserved file") << "file" << true;
    }
    void canTypeContent()
    {
        QFETCH(QString, content);
        QFETCH(bool, typeable);
        // Declared outside the branches so that the folder still exists when the last check runs;
        // it is deleted when the object goes out of scope.
        QTemporaryDir folder;
        std::unique_ptr<Draft> draft;
        EditorEntry entry;
        if (content == QLatin1String("editable")) {
            draft = existing(test::editorDetails(entry));
        } else if (content.startsWith(QLatin1String("locked"))) {
            entry.secure = true;
            entry.withItems = false;
            draft = existing(test::editorDetails(entry), false,
                             content == QLatin1String("locked text") ? std::optional(ClipboardTypingContent::text)
                                                                     : std::nullopt);
            QCOMPARE(draft->contentState(), State::locked);
        } else {
            if (content == QLatin1String("image"))
                entry.image = true;
            else
                entry.filePath = folder.path();
            draft = existing(test::editorDetails(entry), false);
            QCOMPARE(draft->contentState(), State::preserved);
        }
        QCOMPARE(draft->canTypeContent(), typeable);
    }

    // An update is an optional within an optional. The outer one says whether a save touches the
    // shortcut at all, the inner one holds the new shortcut or is empty for a removal. The columns
    // split this in two, and where present is false the shortcut column is not read.
    void shortcutUpdate_data()
    {
        using Update = std::optional<std::optional<SnippetShortcut>>;
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("present");
        QTest::addColumn<std::optional<SnippetShortcut>>("shortcut");
        const SnippetShortcut typing{storedShortcut.keyCode, storedShortcut.modifiers,
                                     SnippetShortcut::Action::typeText};
        // Key code 0 is a key like the others here: the row expects an update that holds it, so
        // code must not treat 0 as "no key".
        const SnippetShortcut otherKey{0, storedShortcut.modifiers, SnippetShortcut::Action::copy};
        QTest::newRow("untouched") << "none" << false << std::optional<SnippetShortcut>();
        QTest::newRow("removed") << "remove" << true << std::optional<SnippetShortcut>();
        QTest::newRow("action only") << "action" << true << std::optional(typing);
        QTest::newRow("another key") << "key" << true << std::optional(otherKey);
        QTest::newRow("Caps Lock stored, untouched") << "caps lock" << false << std::optional<SnippetShortcut>();
        // A code the application does not know must survive opening and saving: as long as the
        // user leaves the shortcut alone, no update is sent that could overwrite it.
        QTest::newRow("unknown key code stored, untouched")
            << "unknown code" << false << std::optional<SnippetShortcut>();
        QTest::newRow("Caps Lock stored, another key: the reduced mask")
            << "caps lock key" << true << std::optional(otherKey);
        Q_UNUSED(Update{});
    }
    void shortcutUpdate()
    {
        QFETCH(QString, change);
        QFETCH(bool, present);
        QFETCH(std::optional<SnippetShortcut>, shortcut);
        SnippetShortcut stored = storedShortcut;
        // Matches both Caps Lock rows. The one ending in "key" also gets another key below, where
        // endsWith() catches it together with the plain "key" row.
        if (change.startsWith(QLatin1String("caps lock")))
            stored.modifiers |= capsLock;
        if (change == QLatin1String("unknown code"))
            stored.keyCode = 5000;
        const std::unique_ptr<Draft> draft = existing(snippetEntry(stored));
        // The key code read from the store, 5000 included, is kept as it is; what gets reduced is
        // the modifier mask.
        QCOMPARE(draft->shortcut()->keyCode, stored.keyCode);
        if (change == QLatin1String("remove"))
            draft->setShortcut(std::nullopt);
        else if (change == QLatin1String("action"))
            draft->setShortcutAction(SnippetShortcut::Action::typeText);
        else if (change.endsWith(QLatin1String("key")))
            draft->setShortcut(HotKeyCombination::make(0, draft->shortcut()->modifiers));
        // For "caps lock key" the new combination is built from the draft's own modifiers, which
        // no longer have the extra bit, so the update holds command and shift with key 0. The
        // action stays copy, as setShortcut() replaces the key and modifiers alone.
        const auto update = draft->shortcutUpdate();
        QCOMPARE(update.has_value(), present);
        if (present)
            QCOMPARE(*update, shortcut);
    }

    // The original is what the store is known to hold, the effective shortcut is what a save would
    // leave there. Without an edit both move to the new stored value. With one, neither moves: the
    // original also stays at the shortcut the draft was opened with.
    void adoptStoredShortcut_data()
    {
        QTest::addColumn<bool>("userEdit");
        QTest::addColumn<std::optional<SnippetShortcut>>("stored");
        QTest::addColumn<std::optional<SnippetShortcut>>("original");
        QTest::addColumn<std::optional<SnippetShortcut>>("effective");
        // Differs from the baseline in key, modifiers and action, so a part that failed to follow
        // would show.
        const SnippetShortcut changed{1, HotKeyCombination::control, SnippetShortcut::Action::typeText};
        const SnippetShortcut withCapsLock{1, HotKeyCombination::control | capsLock, SnippetShortcut::Action::typeText};
        const SnippetShortcut edited{2, HotKeyCombination::option, SnippetShortcut::Action::copy};
        const std::optional<SnippetShortcut> none;
        QTest::newRow("no edit: both follow")
            << false << std::optional(changed) << std::optional(changed) << std::optional(changed);
        QTest::newRow("no edit, removed in the store: action back to copy") << false << none << none << none;
        QTest::newRow("no edit, Caps Lock in the store: reduced")
            << false << std::optional(withCapsLock) << std::optional(changed) << std::optional(changed);
        QTest::newRow("the user's edit stays")
            << true << std::optional(changed) << std::optional(storedShortcut) << std::optional(edited);
    }
    void adoptStoredShortcut()
    {
        QFETCH(bool, userEdit);
        QFETCH(std::optional<SnippetShortcut>, stored);
        QFETCH(std::optional<SnippetShortcut>, original);
        QFETCH(std::optional<SnippetShortcut>, effective);
        const std::unique_ptr<Draft> draft = existing(snippetEntry());
        // The action goes to typeText and back, which is no edit by value. The rows without an
        // edit must still follow the store after it, so a mere "was touched" flag would fail them.
        draft->setShortcutAction(SnippetShortcut::Action::typeText);
        draft->setShortcutAction(SnippetShortcut::Action::copy);
        if (userEdit)
            draft->setShortcut(HotKeyCombination::make(2, HotKeyCombination::option));
        // Created after the edits, so that it counts what the adoption itself announces.
        QSignalSpy originalChanged(draft.get(), &Draft::originalShortcutChanged);
        draft->adoptStoredShortcut(stored);
        QCOMPARE(draft->originalShortcut(), original);
        QCOMPARE(draft->effectiveShortcut(), effective);
        QCOMPARE(draft->shortcutAction(), effective ? effective->action : SnippetShortcut::Action::copy);
        // The signal is expected once where the original moves and not at all where the user's
        // edit holds it in place.
        QCOMPARE(originalChanged.count(), original == std::optional(storedShortcut) ? 0 : 1);
        QCOMPARE(draft->hasUnsavedChanges(), userEdit);
        // Adopting the same again changes nothing.
        draft->adoptStoredShortcut(stored);
        QCOMPARE(originalChanged.count(), original == std::optional(storedShortcut) ? 0 : 1);
    }

    // Edits made on the locked placeholder must not be lost when the item is unlocked and a second
    // draft takes its place. A field is carried when it differs from the placeholder's own
    // original.
    void carryOverEdits()
    {
        const ClipboardEntryDetails entry = snippetEntry(storedShortcut, true, false);
        const std::unique_ptr<Draft> placeholder = existing(entry, false);
        placeholder->setName(QStringLiteral("Renamed"));
        placeholder->setShortcutAction(SnippetShortcut::Action::typeText);
        // Made from the same details but with a text model, it plays the draft that is opened
        // after unlocking.
        const std::unique_ptr<Draft> opened = existing(entry);
        QSignalSpy names(opened.get(), &Draft::nameChanged);
        QSignalSpy secure(opened.get(), &Draft::requiresAuthenticationChanged);
        opened->carryOverEdits(*placeholder);
        QCOMPARE(opened->name(), QStringLiteral("Renamed"));
        QCOMPARE(opened->shortcutAction(), SnippetShortcut::Action::typeText);
        // The secure flag was not edited: it stays, and nobody hears of it.
        QVERIFY(opened->requiresAuthentication());
        QCOMPARE(secure.count(), 0);
        QCOMPARE(names.count(), 1);
        // The originals stay, so the carried edits are still unsaved changes.
        QCOMPARE(opened->originalName(), QStringLiteral("Stored"));
        QVERIFY(opened->hasUnsavedChanges());

        // A draft without edits carries nothing, even when the receiver has edits of its own.
        const std::unique_ptr<Draft> clean = existing(entry, false);
        // If values were copied and not edits, the clean draft's name "Stored" would replace
        // "Renamed" here and nameChanged would be heard a second time.
        opened->carryOverEdits(*clean);
        QCOMPARE(opened->name(), QStringLiteral("Renamed"));
        QCOMPARE(names.count(), 1);
    }

    // The content can take the focus just when there is a buffer to put the caret in; otherwise
    // the request falls back to the name. The name and shortcut do not depend on the content's
    // state. An empty request stays empty.
    void focus_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<ClipboardEditorField>>("requested");
        QTest::addColumn<std::optional<ClipboardEditorField>>("focused");
        using F = ClipboardEditorField;
        const std::optional<F> none;
        QTest::newRow("content of editable text")
            << "editable" << std::optional(F::content) << std::optional(F::content);
        QTest::newRow("content of locked content") << "locked" << std::optional(F::content) << std::optional(F::name);
        QTest::newRow("content of preserved content")
            << "preserved" << std::optional(F::content) << std::optional(F::name);
        // Has a text model without buffers, so asking whether a model exists is not enough to
        // decide that the content can be focused.
        QTest::newRow("content without a buffer") << "no buffer" << std::optional(F::content) << std::optional(F::name);
        QTest::newRow("shortcut of locked content")
            << "locked" << std::optional(F::shortcut) << std::optional(F::shortcut);
        QTest::newRow("nothing") << "locked" << none << none;
    }
    void focus()
    {
        QFETCH(QString, content);
        QFETCH(std::optional<ClipboardEditorField>, requested);
        QFETCH(std::optional<ClipboardEditorField>, focused);
        std::unique_ptr<Draft> draft;
        if (content == QLatin1String("editable"))
            draft = existing(historyEntry());
        else if (content == QLatin1String("locked"))
            draft = existing(historyEntry(true, false), false);
        else if (content == QLatin1String("preserved"))
            draft = existing(historyEntry(true, true), false);
        else
            draft = std::make_unique<Draft>(QStringLiteral("Given"), Draft::Origin::existing(historyEntry()),
                                            test::plainTextModel({}), false, std::nullopt);
        QSignalSpy fieldChanged(draft.get(), &Draft::requestedFocusChanged);
        QSignalSpy requests(draft.get(), &Draft::focusRequestChanged);
        draft->requestFocus(requested);
        // The same request again has to count, since the focus may have moved elsewhere in the
        // meantime. That is why there is a counter beside the field, whose own signal is silent
        // when the value stays the same.
        draft->requestFocus(requested);
        QCOMPARE(draft->requestedFocus(), focused);
        // Every request is heard; the field changes once.
        QCOMPARE(draft->focusRequest(), 2);
        QCOMPARE(requests.count(), 2);
        QCOMPARE(fieldChanged.count(), focused ? 1 : 0);
    }

    void rowTextAndLabel()
    {
        const std::unique_ptr<Draft> two = std::make_unique<Draft>(
            QString(), Draft::Origin::existing(historyEntry()),
            test::plainTextModel({QStringLiteral("first"), QStringLiteral("second")}), false, std::nullopt);
        // The buffers are joined with a line break for the row. The label then speaks of several
        // items instead of naming a text kind.
        QCOMPARE(two->contentText(), QStringLiteral("first\nsecond"));
        QCOMPARE(two->contentTypeLabel(), QStringLiteral("Multiple Items"));

        const std::unique_ptr<Draft> rich =
            std::make_unique<Draft>(QString(), Draft::Origin::existing(historyEntry()),
                                    test::richTextModel(QStringLiteral("bold")), false, std::nullopt);
        QCOMPARE(rich->contentText(), QStringLiteral("bold"));
        QCOMPARE(rich->contentTypeLabel(), QStringLiteral("Rich Text"));
        // The label follows the buffer's present kind and not the kind it was opened with: after
        // the conversion to plain text it reads "Text".
        rich->textModel()->convertText(true);
        QCOMPARE(rich->contentTypeLabel(), QStringLiteral("Text"));

        EditorEntry image;
        image.image = true;
        const std::unique_ptr<Draft> preserved = existing(test::editorDetails(image), false);
        QCOMPARE(preserved->contentTypeLabel(), QStringLiteral("Image"));
        const std::unique_ptr<Draft> locked = existing(historyEntry(true, false), false);
        // There is no text model to read from, so the row text of locked content has to come from
        // the entry's details.
        QCOMPARE(locked->contentText(), QStringLiteral("Some text"));
        QCOMPARE(locked->contentTypeLabel(), QStringLiteral("Text"));
    }

    // What a save would store for each state: text is built from the buffers, preserved items are
    // returned as they were loaded, and locked content gives an empty list. A caller must not take
    // that empty list for content the user has cleared.
    void contentItems()
    {
        const std::unique_ptr<Draft> empty = Draft::emptySnippet({});
        type(*empty, QStringLiteral("typed"));
        QCOMPARE(test::await(empty->contentItems(m_pools.data, {})), QList{ClipboardItem::fromText("typed")});

        const ClipboardEntryDetails loaded = historyEntry(true, true);
        const std::unique_ptr<Draft> preserved = existing(loaded, false);
        QCOMPARE(test::await(preserved->contentItems(m_pools.data, {})), loaded.items);
        const std::unique_ptr<Draft> locked = existing(historyEntry(true, false), false);
        QCOMPARE(test::await(locked->contentItems(m_pools.data, {})), QList<ClipboardItem>());
    }
};

// The test class is declared in this source file, so the output moc makes for it has to be
// included after the class, or its meta-object code would be missing at link time.
QTEST_MAIN(TestEditorDraft)
#include "tst_editordraft.moc"
