/*
 * Builds its widgets once and then keeps them in step with the model's draft. A new draft goes
 * through bindDraft(), which moves the connections and calls refresh(); that chooses the content
 * page in showContent(), binds the text buffers to editors in bindEditors() and sets the buttons.
 * Typing goes straight into the draft or its buffers, whose signals lead back to refresh() or to
 * the lighter refreshButtons(), while saving, discarding, converting and unlocking go through the
 * model. The editors share one undo stack, which is emptied whenever the draft or the set of
 * buffers changes.
 */
#include "app/editor/ClipboardEditorForm.h"

#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SecureItemLockedView.h"
#include "app/access/SnippetLibrary.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/DetailStrings.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorPreview.h"
#include "app/editor/SnippetShortcutDraftBinding.h"
#include "app/snippets/SnippetShortcutEditor.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/model/SnippetName.h"
#include "platform/support/SignalWait.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

namespace lumetra {

namespace {

// The first is the height each of several editors keeps inside the scroll area, the second that of
// the whole content area, whichever page it shows.
constexpr int editorMinimumHeight = 160;
constexpr int contentMinimumHeight = 220;

QFrame *editorFormDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Work started through these services carries the form's own token, which the destructor cancels.
ClipboardDetailServices editorFormServices(ClipboardEditorModel &model, const CancellationToken &lifetime)
{
    return ClipboardDetailServices::over(ClipboardOutputPreparation(model.history()->configuration()),
                                         model.pools().data, lifetime, nullptr);
}

// Unlocks the open draft with the placeholder's request, waits for the reopening that follows, and
// answers the sentence the placeholder is to show.
QCoro::Task<std::optional<QString>> unlockEditorDraft(QPointer<ClipboardEditorModel> model,
                                                      SecureItemLockedState::Request request)
{
    if (!model)
        co_return std::nullopt;
    // Returns without waiting for the result; the loop below follows the selection phase until it
    // is idle again.
    model->perform(ClipboardEditorAction::unlock(), std::move(request));
    // The phase is tested before each wait, so a change that has already happened is not waited
    // for, and steps between, such as authenticating and then loading, only lead round the loop
    // again. The model is tested too, as it may be destroyed during a wait.
    while (model && model->selectionPhase() != ClipboardEditorModel::SelectionPhase::idle)
        co_await waitForSignal(model.data(), &ClipboardEditorModel::selectionPhaseChanged);
    if (!model)
        co_return std::nullopt;
    co_return model->displayedError();
}

QCoro::Task<> commitEditorSave(QPointer<ClipboardEditorModel> model, CancellationToken token)
{
    if (model)
        co_await model->commit(ClipboardEditorCommitAction::save(), token);
}

} // namespace

ClipboardEditorForm::ClipboardEditorForm(ClipboardEditorModel &model, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_model(model), m_undoStack(undoStack)
{
    build(editorFormServices(model, m_lifetime.token()));
}

ClipboardEditorForm::ClipboardEditorForm(ClipboardEditorModel &model, QUndoStack *undoStack,
                                         ClipboardDetailServices services, QWidget *parent)
    : QWidget(parent), m_model(model), m_undoStack(undoStack)
{
    // Services passed in do not get this form's token; their lifetime is set by whoever made them.
    build(std::move(services));
}

ClipboardEditorForm::~ClipboardEditorForm()
{
    // Qt drops connections by itself only in the QObject destructor, when the form's members are
    // already gone. The draft and its buffers can outlive the form, and a signal of theirs
    // arriving in between would run a slot on those members.
    for (const QMetaObject::Connection &connection : std::as_const(m_draftConnections))
        disconnect(connection);
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
    m_lifetime.cancel();
}

// Runs once, from either constructor. The slots use the widgets without testing for null, so the
// model's signals are connected after the widgets exist; bindDraft() at the end takes up a draft
// that is already open.
void ClipboardEditorForm::build(ClipboardDetailServices services)
{
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Name section.
    m_nameSection = new QWidget(this);
    auto *nameLayout = new QVBoxLayout(m_nameSection);
    nameLayout->setContentsMargins(20, 16, 20, 16);
    nameLayout->setSpacing(12);
    auto *nameStack = new QVBoxLayout();
    nameStack->setSpacing(6);
    m_nameLabel = new QLabel(strings::text("Name"), m_nameSection);
    nameStack->addWidget(m_nameLabel);
    m_nameField = new QLineEdit(m_nameSection);
    m_nameField->setFrame(false);
    m_nameField->setPlaceholderText(strings::text("Snippet name"));
    m_nameField->setAccessibleName(strings::text("Snippet name"));
    // The field takes no more than a name keeps; the limit is told where the typing stops.
    m_nameField->setMaxLength(maximumSnippetNameLength);
    m_nameField->setToolTip(
        strings::text("A name of up to %1 characters, on one line.").arg(QLocale().toString(maximumSnippetNameLength)));
    nameStack->addWidget(m_nameField);
    nameLayout->addLayout(nameStack);
    // textEdited comes from the user's input and not from setText(), so the name that refresh()
    // puts in the field is not written back to the draft.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_draft)
            return;
        // A pasted line break or control character is not kept: the field shows the name as kept,
        // with the cursor where it was.
        const int cursor = m_nameField->cursorPosition();
        // A changed name runs refresh() before this call returns, and that may rewrite the field
        // with the cursor at 0. This is why the cursor was read beforehand.
        m_draft->setName(text);
        // The texts still differ here when cleaning gave the name the draft already had: no signal
        // came, so the field is put right now. The shorter name may end before the old cursor,
        // hence the minimum.
        if (m_nameField->text() != m_draft->name()) {
            m_nameField->setText(m_draft->name());
            m_nameField->setCursorPosition(std::min(cursor, int(m_draft->name().size())));
        } else if (m_nameField->cursorPosition() != cursor) {
            // refresh() has already put the cleaned name in the field; what is left is to bring
            // the cursor back from the start.
            m_nameField->setCursorPosition(cursor);
        }
    });
    SnippetShortcuts *shortcuts = m_model.shortcuts();
    // Without the shortcut service or its hot keys the section has no shortcut editor, and
    // m_shortcutBinding stays null.
    if (shortcuts && shortcuts->hotKeys()) {
        m_shortcutEditor = new SnippetShortcutEditor(*shortcuts->hotKeys(), *shortcuts, m_nameSection);
        m_shortcutBinding = new SnippetShortcutDraftBinding(m_shortcutEditor);
        nameLayout->addWidget(m_shortcutEditor);
    }
    body->addWidget(m_nameSection);
    m_nameDivider = editorFormDivider(this);
    body->addWidget(m_nameDivider);

    // Content header.
    auto *header = new QWidget(this);
    // The 12 is the layout's top margin below, which leaves 22 for the row itself. The header so
    // keeps its height of 34 when both conversion buttons are hidden.
    header->setMinimumHeight(22 + 12);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 12, 20, 0);
    m_contentLabel = new QLabel(strings::text("Content"), header);
    headerLayout->addWidget(m_contentLabel);
    headerLayout->addStretch(1);
    m_convertButton = new QPushButton(strings::text("Convert to Plain Text"), header);
    m_convertButton->setToolTip(strings::text(
        "Use plain text while keeping the rich text and attachments available to revert. Save to keep the change."));
    m_revertButton = new QPushButton(strings::text("Revert to Rich Text"), header);
    m_revertButton->setToolTip(
        strings::text("Restore the rich text and attachments from before conversion, replacing plain-text edits."));
    for (QPushButton *button : {m_convertButton, m_revertButton}) {
        button->setAutoDefault(false);
        // Reached with the Tab key, but a click leaves the focus in the text being edited.
        button->setFocusPolicy(Qt::TabFocus);
        headerLayout->addWidget(button);
    }
    connect(m_convertButton, &QPushButton::clicked, this, [this] { convert(true); });
    connect(m_revertButton, &QPushButton::clicked, this, [this] { convert(false); });
    body->addWidget(header);

    // Content area.
    auto *contentFrame = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(contentFrame);
    contentLayout->setContentsMargins(8, 8, 8, 8);
    // The pages are told apart by pointer in showContent() and content(), so the order in which
    // they are added carries no meaning.
    m_content = new QStackedWidget(contentFrame);
    m_content->setMinimumHeight(contentMinimumHeight);
    contentLayout->addWidget(m_content);
    body->addWidget(contentFrame, 1);

    // A bare container: makeLockedView() puts the view in it when a locked draft is first shown,
    // and replaces it for another item.
    m_lockedPage = new QWidget(m_content);
    auto *lockedLayout = new QVBoxLayout(m_lockedPage);
    lockedLayout->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_lockedPage);

    m_editorPage = new QWidget(m_content);
    auto *editorLayout = new QVBoxLayout(m_editorPage);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = makeEditor(m_editorPage);
    editorLayout->addWidget(m_editor);
    m_content->addWidget(m_editorPage);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // An always present bar keeps the editors' width steady while their number or height changes.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editorsPage = new QWidget(m_scroll);
    auto *editorsLayout = new QVBoxLayout(m_editorsPage);
    editorsLayout->setContentsMargins(12, 12, 12, 12);
    editorsLayout->setSpacing(12);
    // This stretch stays the last item; bindEditors() inserts captions and editors in front of it.
    editorsLayout->addStretch(1);
    m_scroll->setWidget(m_editorsPage);
    m_content->addWidget(m_scroll);

    m_preview = new ClipboardEditorPreview(std::move(services), m_content);
    m_content->addWidget(m_preview);
    m_emptyPage = new QWidget(m_content);
    m_content->addWidget(m_emptyPage);

    // Error line.
    m_errorLine = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(20, 10, 20, 10);
    m_errorIcon = new QLabel(m_errorLine);
    errorLayout->addWidget(m_errorIcon);
    m_errorLabel = new QLabel(m_errorLine);
    m_errorLabel->setWordWrap(true);
    // Fixed to plain text, because a label otherwise guesses from the string whether to read it as
    // markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(m_errorLabel, 1);
    body->addWidget(m_errorLine);
    body->addWidget(editorFormDivider(this));

    // Footer.
    m_footer = new QWidget(this);
    // Without this the footer would not paint the background colour that restyle() gives it.
    m_footer->setAutoFillBackground(true);
    auto *footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(20, 12, 20, 12);
    footerLayout->setSpacing(12);
    m_secureBox = new QCheckBox(strings::interface("Secure Item"), m_footer);
    m_secureBox->setToolTip(
        strings::text("Require your login password or fingerprint to view, edit, or use its content."));
    // toggled is emitted for changes made by code as well, so refreshButtons() blocks the box's
    // signals while it sets the state.
    connect(m_secureBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_draft)
            m_draft->setRequiresAuthentication(on);
    });
    footerLayout->addWidget(m_secureBox);
    m_lockButton =
        new QPushButton(panel::symbolIcon(QStringLiteral("lock.fill")), strings::interface("Lock"), m_footer);
    m_lockButton->setAutoDefault(false);
    connect(m_lockButton, &QPushButton::clicked, this, [this] { lock(); });
    footerLayout->addWidget(m_lockButton);
    footerLayout->addStretch(1);
    m_discardButton = new AppCommandButton(
        AppCommand::discard, false, [this] { m_model.perform(ClipboardEditorAction::discard()); },
        strings::interface("Discard"), m_footer);
    m_discardButton->setToolTip(strings::text("Discard unsaved changes"));
    m_discardButton->setAutoDefault(false);
    footerLayout->addWidget(m_discardButton);
    m_saveButton = new AppCommandButton(
        AppCommand::save, false, [this] { save(); }, strings::interface("Save"), m_footer);
    m_saveButton->setToolTip(helpText(AppCommand::save, strings::text("Save changes")));
    // Drawn as the default button; Return is not taken from the editors by it (no dialog here).
    m_saveButton->setAutoDefault(false);
    m_saveButton->setDefault(true);
    footerLayout->addWidget(m_saveButton);
    body->addWidget(m_footer);

    // The model's state.
    const auto refreshLater = [this] { refresh(); };
    // Not a plain refresh: m_draft has to be replaced before anything reads it.
    connect(&m_model, &ClipboardEditorModel::draftChanged, this, [this] { bindDraft(); });
    connect(&m_model, &ClipboardEditorModel::commitPhaseChanged, this, refreshLater);
    connect(&m_model, &ClipboardEditorModel::selectionPhaseChanged, this, refreshLater);
    connect(&m_model, &ClipboardEditorModel::operationErrorChanged, this, refreshLater);
    connect(&m_model.unlockSession(), &ItemUnlockSession::entriesChanged, this, refreshLater);
    connect(&m_model.library(), &SnippetLibrary::errorChanged, this, refreshLater);

    // Needed here although bindEditors() restyles too: with no buffers at the start nothing
    // differs there, and the labels would keep their default look.
    restyle();
    bindDraft();
}

ClipboardTextPreview *ClipboardEditorForm::makeEditor(QWidget *parent)
{
    auto *editor = new ClipboardTextPreview(m_model.pools().data, parent);
    // One stack for every editor puts their steps in a single order, so Undo takes back the latest
    // edit whichever editor it was made in.
    editor->setUndoStack(m_undoStack);
    editor->setInset(QSizeF(8, 8));
    // An edge, so that an empty content area reads as a field.
    editor->textView()->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    editor->setAccessibleName(strings::text("Content"));
    editor->textView()->setAccessibleName(strings::text("Content"));
    return editor;
}

// The pointers are borrowed from the draft's text model. An empty result stands for no draft as
// well as for content that is not editable, and showContent() then picks another page.
std::vector<ClipboardTextBuffer *> ClipboardEditorForm::buffers() const
{
    std::vector<ClipboardTextBuffer *> result;
    if (!m_draft || m_draft->contentState() != ClipboardEditorDraft::ContentState::editable || !m_draft->textModel())
        return result;
    for (const std::unique_ptr<ClipboardTextBuffer> &buffer : m_draft->textModel()->buffers())
        result.push_back(buffer.get());
    return result;
}

void ClipboardEditorForm::bindDraft()
{
    ClipboardEditorDraft *draft = m_model.draft();
    // draftChanged with the same draft only refreshes: the connections, the undo steps and the
    // focus stay as they are.
    if (draft != m_draft) {
        for (const QMetaObject::Connection &connection : std::as_const(m_draftConnections))
            disconnect(connection);
        m_draftConnections.clear();
        m_draft = draft;
        // Another draft: no step of the last one may reach its text.
        if (m_undoStack)
            m_undoStack->clear();
        if (draft) {
            const auto refreshLater = [this] { refresh(); };
            // The name and the secure flag need the whole refresh, for the name field and for
            // concealing the editors. The shortcut bears on the buttons alone. On a focus request
            // refresh() first passes the new count to the editors, then the name field takes or
            // gives up the focus.
            m_draftConnections << connect(draft, &ClipboardEditorDraft::nameChanged, this, refreshLater)
                               << connect(draft, &ClipboardEditorDraft::requiresAuthenticationChanged, this,
                                          refreshLater)
                               << connect(draft, &ClipboardEditorDraft::shortcutChanged, this,
                                          &ClipboardEditorForm::refreshButtons)
                               << connect(draft, &ClipboardEditorDraft::shortcutActionChanged, this,
                                          &ClipboardEditorForm::refreshButtons)
                               << connect(draft, &ClipboardEditorDraft::focusRequestChanged, this, [this] {
                                      refresh();
                                      applyNameFocus();
                                  });
        }
        if (m_shortcutBinding)
            m_shortcutBinding->setDraft(draft);
    }
    refresh();
    // Compares identifiers, not draft objects: when the same item is opened into a new draft, for
    // example after unlocking, the identifier is the same and the focus is not moved again.
    if (draft && m_shownID != draft->id()) {
        m_shownID = draft->id();
        applyNameFocus();
    }
}

void ClipboardEditorForm::connectBuffers()
{
    // The old buffers may have gone with their draft; disconnecting a connection that no longer
    // exists does nothing.
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
    m_bufferConnections.clear();
    for (ClipboardTextBuffer *buffer : m_boundBuffers) {
        // A text change can alter whether there is something to save, and retained rich text
        // decides whether Revert is shown.
        m_bufferConnections << connect(buffer, &ClipboardTextBuffer::textChanged, this,
                                       &ClipboardEditorForm::refreshButtons)
                            << connect(buffer, &ClipboardTextBuffer::retainedRichTextChanged, this,
                                       &ClipboardEditorForm::refreshButtons)
                            << connect(buffer, &ClipboardTextBuffer::isRichTextChanged, this, [this] {
                                   followForeignConversion();
                                   refreshButtons();
                               });
    }
}

void ClipboardEditorForm::followForeignConversion()
{
    // A conversion started by convert() is the form's own and keeps its undo step. With several
    // buffers converted at once, the pending flag lets the first signal queue the clearing and the
    // others pass.
    if (m_converting || !m_undoStack || m_clearPending)
        return;
    // Undo and redo of the stack's own steps change the state too; they run while the stack can
    // undo (or redo) and no macro is open. A conversion from elsewhere (a menu converts without the
    // window's stack) composes its macro on the stack of the buffer's view, which is this one: the
    // stack is emptied once it is done, so Undo never turns that text back.
    if (m_undoStack->canUndo() || m_undoStack->canRedo())
        return;
    m_clearPending = true;
    // The signal comes while the macro is still open, so the clearing waits for the event loop, by
    // which time the step is complete. With the form as context the call is dropped if the form is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_clearPending = false;
        if (m_undoStack)
            m_undoStack->clear();
    });
}

void ClipboardEditorForm::refresh()
{
    ClipboardEditorDraft *draft = m_draft;
    const bool busy = m_model.isBusy();
    const bool historyItem = draft && draft->isHistoryItem();

    m_nameSection->setVisible(draft && !historyItem);
    m_nameDivider->setVisible(draft && !historyItem);
    m_nameSection->setEnabled(!busy);
    // While the user types, the field already holds the draft's name and is left alone; setting it
    // each time would throw the cursor to the start on every key.
    if (draft && m_nameField->text() != draft->name()) {
        m_nameField->setText(draft->name());
        // A long name reads from its start.
        m_nameField->setCursorPosition(0);
    }

    showContent();
    refreshButtons();

    const std::optional<QString> error = m_model.displayedError();
    m_errorLine->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

// Kept apart from refresh() because it runs on every change of a buffer's text, where the pages
// and editors need no new look.
void ClipboardEditorForm::refreshButtons()
{
    ClipboardEditorDraft *draft = m_draft;
    const bool busy = m_model.isBusy();
    const bool locked = m_model.isDraftLocked();
    // A locked draft counts as having no texts, which hides both conversion buttons.
    const std::vector<ClipboardTextBuffer *> texts = locked ? std::vector<ClipboardTextBuffer *>() : buffers();
    const bool anyRich =
        std::any_of(texts.cbegin(), texts.cend(), [](ClipboardTextBuffer *b) { return b->isRichText(); });
    // Both buttons can show together: with one rich buffer and one already converted, Convert
    // serves the first and Revert the second.
    const bool anyReverting = std::any_of(texts.cbegin(), texts.cend(), [](ClipboardTextBuffer *b) {
        return !b->isRichText() && b->retainedRichText() != nullptr;
    });
    m_convertButton->setVisible(anyRich);
    m_revertButton->setVisible(anyReverting);
    m_convertButton->setEnabled(!busy);
    m_revertButton->setEnabled(!busy);

    // Showing another draft's flag must not come back through toggled as if the user had changed
    // it.
    const QSignalBlocker blocking(m_secureBox);
    m_secureBox->setChecked(draft && draft->requiresAuthentication());
    // Goes by the entry as opened: ticking the box on an ordinary item does not bring up Lock
    // before that item is saved and reopened as secure.
    m_lockButton->setVisible(draft && draft->secureEntryID().has_value() && !locked);
    // A new snippet can be discarded even when nothing in it was touched.
    m_discardButton->setEnabled(draft && (draft->isNewSnippet() || draft->hasUnsavedChanges()));
    m_saveButton->setEnabled(m_model.canSave());
    m_footer->setEnabled(!busy);
}

// Whatever is not one of the four pages compared here is taken as the empty page.
ClipboardEditorForm::Content ClipboardEditorForm::content() const
{
    QWidget *page = m_content->currentWidget();
    if (page == m_lockedPage)
        return Content::locked;
    if (page == m_editorPage)
        return Content::editor;
    if (page == m_scroll)
        return Content::editors;
    if (page == m_preview)
        return Content::preview;
    return Content::empty;
}

void ClipboardEditorForm::showContent()
{
    ClipboardEditorDraft *draft = m_draft;
    if (draft && m_model.isDraftLocked()) {
        const std::pair<QUuid, bool> identity(draft->id(), draft->isHistoryItem());
        // The view is kept over repeated refreshes of the same item, so an unlock in progress does
        // not lose it. Another identifier, or the same one changing between history item and
        // snippet, gets a new view.
        if (!m_lockedView || m_lockedIdentity != identity) {
            m_lockedIdentity = identity;
            makeLockedView();
        }
        m_lockedView->setAuthenticating(m_model.selectionPhase() ==
                                            ClipboardEditorModel::SelectionPhase::authenticating ||
                                        m_model.commitPhase() == ClipboardEditorModel::CommitPhase::protecting);
        // Takes the buffers away from the editors before the locked page is raised, so no hidden
        // editor goes on holding the text.
        bindEditors({});
        m_content->setCurrentWidget(m_lockedPage);
        return;
    }
    const std::vector<ClipboardTextBuffer *> texts = buffers();
    bindEditors(texts);
    // One buffer uses the single editor, three use the scrolling page with captions. Without
    // buffers a stored entry or a seed is shown in the preview, and without either the page is
    // blank.
    if (texts.size() == 1) {
        m_content->setCurrentWidget(m_editorPage);
    } else if (texts.size() > 1) {
        m_content->setCurrentWidget(m_scroll);
    } else if (draft && draft->entry()) {
        m_preview->setContent(*draft->entry());
        m_content->setCurrentWidget(m_preview);
    } else {
        m_content->setCurrentWidget(m_emptyPage);
    }
}

void ClipboardEditorForm::makeLockedView()
{
    delete m_lockedView;
    m_lockedView = new SecureItemLockedView(m_lockedPage);
    m_lockedPage->layout()->addWidget(m_lockedView);
    // The callback captures the guarded model and not the form, so an unlock still waiting needs
    // nothing of the form.
    const QPointer<ClipboardEditorModel> model(&m_model);
    m_lockedView->setOnUnlock(
        [model](SecureItemLockedState::Request request) { return unlockEditorDraft(model, std::move(request)); });
}

void ClipboardEditorForm::bindEditors(const std::vector<ClipboardTextBuffer *> &texts)
{
    // The same buffers in the same order are left bound, so an ordinary refresh does not disturb
    // the undo steps.
    if (texts != m_boundBuffers) {
        m_boundBuffers = texts;
        // Other buffers: the steps on the stack belong to texts no longer shown.
        if (m_undoStack)
            m_undoStack->clear();
        if (texts.size() <= 1) {
            m_editor->setBuffer(texts.empty() ? nullptr : texts.front());
            // Editors left from a draft with several items are emptied too, so they do not keep
            // pointers to buffers that may go away.
            for (ClipboardTextPreview *editor : std::as_const(m_editors))
                editor->setBuffer(nullptr);
        } else {
            m_editor->setBuffer(nullptr);
            auto *layout = static_cast<QVBoxLayout *>(m_editorsPage->layout());
            // Editors are added and not removed: after three buffers, a draft with two leaves the
            // third editor hidden and without a buffer.
            while (m_editors.size() < qsizetype(texts.size())) {
                auto *caption = new QLabel(m_editorsPage);
                ClipboardTextPreview *editor = makeEditor(m_editorsPage);
                editor->setMinimumHeight(editorMinimumHeight);
                // At first the stretch is alone, so the caption goes to 0 and the editor to 1; the
                // next pair goes to 2 and 3, and the stretch stays last.
                const int at = layout->count() - 1; // before the stretch
                layout->insertWidget(at, caption);
                layout->insertWidget(at + 1, editor);
                m_captions.append(caption);
                m_editors.append(editor);
            }
            for (qsizetype i = 0; i < m_editors.size(); ++i) {
                const bool used = i < qsizetype(texts.size());
                m_editors[i]->setBuffer(used ? texts[size_t(i)] : nullptr);
                m_editors[i]->setVisible(used);
                m_captions[i]->setVisible(used);
                m_captions[i]->setText(detail::countText("Item %lld", i + 1));
            }
        }
        connectBuffers();
        // Captions made just now have neither font nor colour of the form yet.
        restyle();
    }
    // Done on every call, since the busy state, the secure flag and the requested focus change
    // while the buffers stay the same.
    if (texts.size() == 1) {
        configureEditor(m_editor, 0);
    } else {
        for (qsizetype i = 0; i < qsizetype(texts.size()); ++i)
            configureEditor(m_editors[i], int(i));
    }
}

void ClipboardEditorForm::configureEditor(ClipboardTextPreview *editor, int position)
{
    ClipboardEditorDraft *draft = m_draft;
    // Read-only, not disabled, while the model is busy: what is typed during a save would be lost
    // when the saved item reopens.
    editor->setEditingEnabled(!m_model.isBusy());
    // Either flag is enough: ticking Secure Item conceals the text at once, while clearing it on a
    // secure entry does not uncover the text in this draft.
    editor->setConcealed(draft && (draft->requiresAuthentication() || draft->secureEntryID().has_value()));
    editor->setFocusRequest(draft ? int(draft->focusRequest()) : 0);
    // Of several editors only the first takes a focus asked for the content.
    editor->setInitiallyFocused(position == 0 && draft && draft->requestedFocus() == ClipboardEditorField::content);
}

QList<ClipboardTextPreview *> ClipboardEditorForm::editors() const
{
    const Content shown = content();
    if (shown == Content::editor)
        return {m_editor};
    if (shown != Content::editors)
        return {};
    // m_editors can hold more than are in use; the spare, hidden ones are left out.
    return m_editors.mid(0, qsizetype(m_boundBuffers.size()));
}

QStringList ClipboardEditorForm::editorCaptions() const
{
    QStringList result;
    if (content() != Content::editors)
        return result;
    for (qsizetype i = 0; i < qsizetype(m_boundBuffers.size()); ++i)
        result.append(m_captions[i]->text());
    return result;
}

QString ClipboardEditorForm::errorText() const
{
    // isHidden() tells whether the line itself was hidden, so the answer is also right while the
    // form's window is not shown; isVisible() would be false then.
    return m_errorLine->isHidden() ? QString() : m_errorLabel->text();
}

QPushButton *ClipboardEditorForm::discardButton() const
{
    return m_discardButton;
}

QPushButton *ClipboardEditorForm::saveButton() const
{
    return m_saveButton;
}

void ClipboardEditorForm::applyNameFocus()
{
    // A hidden form skips the request; showEvent() calls this again and the draft still holds the
    // field asked for.
    if (!m_draft || !isVisible())
        return;
    // A history item's name section is hidden, so a name request for it counts as unwanted, and a
    // field that still has the focus gives it up.
    const bool wanted = m_draft->requestedFocus() == ClipboardEditorField::name && m_nameSection->isVisible();
    if (wanted) {
        if (!m_nameField->hasFocus())
            m_nameField->setFocus(Qt::OtherFocusReason);
        // A new snippet's name is a placeholder until the person types one: typing replaces it,
        // also when the field had the focus already (the name of the snippet open before).
        if (m_draft->isNewSnippet() && m_draft->name() == m_draft->originalName())
            m_nameField->selectAll();
    } else if (!wanted && m_nameField->hasFocus())
        m_nameField->clearFocus();
}

void ClipboardEditorForm::convert(bool asPlainText)
{
    // The buffers report the conversion while it runs, with the macro open and the stack unable to
    // undo. Without the flag followForeignConversion() would take it for one from elsewhere and
    // clear the step just made.
    m_converting = true;
    m_model.perform(ClipboardEditorAction::convertText(asPlainText, m_undoStack));
    m_converting = false;
    refreshButtons();
}

void ClipboardEditorForm::lock()
{
    ItemUnlockSession *session = &m_model.unlockSession();
    if (session)
        session->lock();
    m_model.cancelOpening();
    if (session)
        session->endPresentation(ItemUnlockSession::Presentation::openingEditor);
    m_model.cancelSelection(true);
    // Called directly, so that page and buttons are chosen anew even if none of the steps above
    // emits a signal the form listens to.
    refresh();
}

// The job gets the guarded model and nothing of the form. Its progress and any error come back
// through the model's signals.
void ClipboardEditorForm::save()
{
    startJob(CancellationToken(), &commitEditorSave, QPointer<ClipboardEditorModel>(&m_model));
}

// Sets colours on the child widgets themselves, which then no longer follow the form's palette, so
// this must run again after a palette or style change and after captions are added.
void ClipboardEditorForm::restyle()
{
    // The colours come from the active group: a restyle while the form is disabled (during a load)
    // would otherwise keep the disabled text's grey once the form is enabled again.
    QPalette active = palette();
    active.setCurrentColorGroup(QPalette::Active);
    const QColor secondary = panel::secondaryLabelColor(active);
    const QFont caption = panel::styleFont(panel::TextStyle::caption);
    QList<QLabel *> secondaryLabels{m_nameLabel, m_contentLabel};
    secondaryLabels.append(m_captions);
    for (QLabel *label : std::as_const(secondaryLabels)) {
        label->setFont(caption);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
    QFont title = panel::styleFont(panel::TextStyle::title2);
    title.setWeight(QFont::DemiBold);
    m_nameField->setFont(title);
    QPalette transparent = m_nameField->palette();
    // Lets the window's colour show through the frameless field, so the name reads as a heading.
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_nameField->setPalette(transparent);

    // A red that stays readable (4.5:1) on light and dark windows alike.
    const QColor red = panel::isDark(active) ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x2b, 0x1c);
    const QFont callout = panel::styleFont(panel::TextStyle::callout);
    m_errorLabel->setFont(callout);
    QPalette errorColours = m_errorLabel->palette();
    errorColours.setColor(QPalette::WindowText, red);
    m_errorLabel->setPalette(errorColours);
    // The icon is as tall as one line of the error text beside it.
    const int iconPixels = QFontMetrics(callout).height();
    m_errorIcon->setPixmap(
        panel::symbolPixmap(QStringLiteral("exclamationmark.circle"), iconPixels, red, devicePixelRatioF()));
    for (QPushButton *button : {m_convertButton, m_revertButton})
        button->setFont(panel::styleFont(panel::TextStyle::callout));
    QPalette bar = m_footer->palette();
    // darker() divides the brightness by the factor over 100, so 90 brightens: on a dark window 45
    // becomes 50, on a light one 206 becomes 200 with 103. The footer stands out slightly either
    // way.
    bar.setColor(QPalette::Window, active.color(QPalette::Window).darker(panel::isDark(active) ? 90 : 103));
    m_footer->setPalette(bar);
}

void ClipboardEditorForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Takes up a name focus that was requested while the form was hidden.
    applyNameFocus();
}

void ClipboardEditorForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

} // namespace lumetra
