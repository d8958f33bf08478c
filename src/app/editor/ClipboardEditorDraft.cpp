/*
 * Holds each editable value beside the original it was opened with, and answers whether there is
 * anything to save by comparing the two. The constructor settles the content state once, and that
 * state decides whether text, label and items come from the text buffers or from the stored entry.
 * The setters emit only on a real change, which lets views write back what they were just told.
 * carryOverEdits() and adoptStoredShortcut() rest on the same comparison with the originals to
 * tell a pending edit from an untouched value.
 */
#include "app/editor/ClipboardEditorDraft.h"

#include "app/detail/ClipboardMetadata.h"
#include "app/detail/DetailStrings.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardTextDocument.h"
#include "core/model/SnippetName.h"

#include <QTextDocument>

namespace lumetra {

namespace {

// The stored shortcut as a combination keeps it: only the five modifier bits of its mask.
std::optional<SnippetShortcut> reduced(const std::optional<SnippetShortcut> &stored)
{
    if (!stored)
        return std::nullopt;
    const HotKeyCombination combination = HotKeyCombination::make(stored->keyCode, stored->modifiers);
    // The action is not part of what make() takes, so it is carried across separately.
    return SnippetShortcut{combination.keyCode, combination.modifiers, stored->action};
}

// Drops the action, which the draft keeps in m_shortcutAction.
std::optional<HotKeyCombination> combinationOf(const std::optional<SnippetShortcut> &shortcut)
{
    if (!shortcut)
        return std::nullopt;
    return HotKeyCombination::make(shortcut->keyCode, shortcut->modifiers);
}

// One empty buffer, not an empty list: without a buffer the form has no editor to show and content
// cannot take the focus. The vector holds unique pointers, which an initializer list could not
// move in.
std::unique_ptr<ClipboardTextEditorModel> emptyText()
{
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    buffers.push_back(std::make_unique<ClipboardTextBuffer>(ClipboardTextDocument::fromText(QString())));
    return std::make_unique<ClipboardTextEditorModel>(std::move(buffers));
}

} // namespace

// m_id reads m_origin, not the moved-from parameter, and so relies on m_origin being declared
// first. A stored entry gives its own identifier, a reopened new snippet the kept one, and
// otherwise a fresh one is made.
ClipboardEditorDraft::ClipboardEditorDraft(QString name, Origin origin, std::unique_ptr<ClipboardTextEditorModel> text,
                                           bool requiresAuthentication,
                                           std::optional<ClipboardTypingContent> lockedTyping, QObject *parent)
    : QObject(parent), m_origin(std::move(origin)),
      m_id(m_origin.kind == Origin::Kind::existing && m_origin.details ? m_origin.details->id()
           : m_origin.keptID                                           ? *m_origin.keptID
                                                                       : QUuid::createUuid())
{
    const std::optional<ClipboardEntryDetails> &entry = m_origin.details;
    // Given text wins over the entry's secure flag: that is how a secure item becomes editable
    // after unlocking.
    if (text) {
        m_text = std::move(text);
        m_contentState = ContentState::editable;
    } else if (isNewSnippet() && !entry) {
        m_text = emptyText();
        m_contentState = ContentState::editable;
    } else if (entry && entry->isSecure() && entry->items.isEmpty()) {
        m_contentState = ContentState::locked;
        // The typing content is kept in this state alone; passed with any other content it is
        // dropped.
        m_lockedTyping = lockedTyping;
    } else {
        m_contentState = ContentState::preserved;
    }

    // A seed's record is not read, so a duplicate takes the name passed in and starts without the
    // shortcut of the snippet it copies.
    const std::optional<SnippetRecord> snippet =
        m_origin.kind == Origin::Kind::existing && entry ? entry->snippetRecord() : std::nullopt;
    // Taken as stored, without snippetNameAsTyped(), so that opening an item is not already an
    // edit.
    m_originalName = snippet ? snippet->title() : name;
    m_name = m_originalName;
    m_originalAuthentication = requiresAuthentication;
    m_requiresAuthentication = requiresAuthentication;
    if (snippet) {
        m_originalShortcut = reduced(snippet->shortcut);
        // Made from the reduced original, so effectiveShortcut() equals it at the start. Without a
        // stored shortcut the action stays at copy.
        m_shortcut = combinationOf(m_originalShortcut);
        if (m_originalShortcut)
            m_shortcutAction = m_originalShortcut->action;
    }
}

ClipboardEditorDraft::~ClipboardEditorDraft() = default;

// Takes the lowest free number. With "Untitled" and "Untitled 2" taken, the loop tries 2, finds it
// in the list, and stops at "Untitled 3"; with "Untitled" and "Untitled 3" taken it stops at
// "Untitled 2".
std::unique_ptr<ClipboardEditorDraft> ClipboardEditorDraft::emptySnippet(const QStringList &existingNames)
{
    QString candidate = strings::text("Untitled");
    for (qint64 number = 2; existingNames.contains(candidate, Qt::CaseSensitive); ++number)
        candidate = detail::countText("Untitled %lld", number);
    auto draft = std::make_unique<ClipboardEditorDraft>(candidate, Origin::newSnippet(), nullptr, false, std::nullopt);
    // Nothing is connected to the draft yet; the form reads the request when it binds the draft.
    draft->requestFocus(ClipboardEditorField::name);
    return draft;
}

void ClipboardEditorDraft::setName(const QString &name)
{
    // A name is one bounded line without control characters, however it arrived.
    const QString typed = snippetNameAsTyped(name);
    // The cleaned name is compared, so input that cleans to the present name emits nothing, and
    // the name field has to restore its own text.
    if (m_name == typed)
        return;
    m_name = typed;
    Q_EMIT nameChanged();
}

void ClipboardEditorDraft::setRequiresAuthentication(bool requiresAuthentication)
{
    if (m_requiresAuthentication == requiresAuthentication)
        return;
    m_requiresAuthentication = requiresAuthentication;
    Q_EMIT requiresAuthenticationChanged();
}

// Combination and action change with separate signals; a listener to the first can still see the
// new combination with the old action.
void ClipboardEditorDraft::setShortcut(const std::optional<HotKeyCombination> &shortcut)
{
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT shortcutChanged();
}

void ClipboardEditorDraft::setShortcutAction(SnippetShortcut::Action action)
{
    if (m_shortcutAction == action)
        return;
    m_shortcutAction = action;
    Q_EMIT shortcutActionChanged();
}

// Moves the value that edits are measured against, so unsaved changes can appear or vanish while
// the edited shortcut stays the same.
void ClipboardEditorDraft::setOriginalShortcut(const std::optional<SnippetShortcut> &shortcut)
{
    if (m_originalShortcut == shortcut)
        return;
    m_originalShortcut = shortcut;
    Q_EMIT originalShortcutChanged();
}

void ClipboardEditorDraft::setRequestedFocus(std::optional<ClipboardEditorField> field)
{
    if (m_requestedFocus == field)
        return;
    m_requestedFocus = field;
    Q_EMIT requestedFocusChanged();
}

void ClipboardEditorDraft::requestFocus(std::optional<ClipboardEditorField> field)
{
    const bool hasText = m_contentState == ContentState::editable && m_text && !m_text->buffers().empty();
    if (field == ClipboardEditorField::content && !hasText)
        field = ClipboardEditorField::name;
    // The field is stored before the count is announced, because the form reads it when
    // focusRequestChanged arrives.
    setRequestedFocus(field);
    ++m_focusRequest;
    Q_EMIT focusRequestChanged();
}

bool ClipboardEditorDraft::isHistoryItem() const
{
    return m_origin.kind == Origin::Kind::existing && m_origin.details && m_origin.details->itemRecord.isHistory();
}

bool ClipboardEditorDraft::hasTextChanges() const
{
    return m_contentState == ContentState::editable && m_text && m_text->hasChanges();
}

bool ClipboardEditorDraft::hasUnsavedChanges() const
{
    // A seeded snippet is worth saving untouched, since it is not stored yet. An empty new one
    // counts only once something in it differs from its start.
    if (isNewSnippet() && m_origin.details)
        return true;
    return m_name != m_originalName || effectiveShortcut() != m_originalShortcut ||
           m_requiresAuthentication != m_originalAuthentication || hasTextChanges();
}

bool ClipboardEditorDraft::canSave() const
{
    // A history item has no name field in the form, so a blank name does not stop its save. A
    // snippet named with spaces alone cannot be saved.
    if (isHistoryItem())
        return hasUnsavedChanges();
    return !m_name.trimmed().isEmpty() && hasUnsavedChanges();
}

// Locked content has no items to inspect, so the answer rests on the typing content handed over at
// creation; preserved content is asked through its entry.
bool ClipboardEditorDraft::canTypeContent() const
{
    switch (m_contentState) {
    case ContentState::editable:
        return true;
    case ContentState::locked:
        return m_lockedTyping.has_value();
    case ContentState::preserved:
        return m_origin.details && typingContent(*m_origin.details).has_value();
    }
    return false;
}

// Looks at the entry as opened, not at the edited flag: clearing the secure flag does not change
// this answer for the draft.
std::optional<QUuid> ClipboardEditorDraft::secureEntryID() const
{
    if (!m_origin.details || !m_origin.details->isSecure())
        return std::nullopt;
    return m_origin.details->id();
}

// Unlike isHistoryItem() this also looks at a seed. For a new snippet made from a history item
// both answer false.
bool ClipboardEditorDraft::entryIsSnippet() const
{
    return m_origin.details && !m_origin.details->itemRecord.isHistory();
}

// Without a combination the action does not count, so changing the action alone is no edit then.
std::optional<SnippetShortcut> ClipboardEditorDraft::effectiveShortcut() const
{
    if (!m_shortcut)
        return std::nullopt;
    return SnippetShortcut{m_shortcut->keyCode, m_shortcut->modifiers, m_shortcutAction};
}

// The outer optional says whether to write, the inner one what. Clearing a stored shortcut gives
// an outer value holding nothing; an untouched one gives no outer value.
std::optional<std::optional<SnippetShortcut>> ClipboardEditorDraft::shortcutUpdate() const
{
    std::optional<SnippetShortcut> effective = effectiveShortcut();
    if (effective == m_originalShortcut)
        return std::nullopt;
    return std::optional<std::optional<SnippetShortcut>>(std::in_place, std::move(effective));
}

QString ClipboardEditorDraft::contentText() const
{
    if (m_contentState == ContentState::editable) {
        QStringList texts;
        if (m_text) {
            for (const std::unique_ptr<ClipboardTextBuffer> &buffer : m_text->buffers())
                texts.append(buffer->document()->toPlainText());
        }
        return texts.join(QLatin1Char('\n'));
    }
    return m_origin.details ? m_origin.details->preview.textRepresentation : QString();
}

// The first buffer decides the kind and the number of buffers the count: three buffers starting
// with an HTML one are labelled as HTML with count 3. Converted to plain text, the first makes the
// label plain text.
QString ClipboardEditorDraft::contentTypeLabel() const
{
    if (m_contentState == ContentState::editable && m_text && !m_text->buffers().empty()) {
        const ClipboardTextBuffer &first = *m_text->buffers().front();
        ClipboardPreviewKind kind = ClipboardPreviewKind::plainText;
        if (first.isRichText())
            kind = first.textDocument().richFormat == richtext::DocumentType::html ? ClipboardPreviewKind::html
                                                                                   : ClipboardPreviewKind::rtf;
        return ClipboardMetadata::kindLabel(kind, qint64(m_text->buffers().size()));
    }
    if (!m_origin.details)
        return strings::text("Text");
    const ClipboardPreview &preview = m_origin.details->preview;
    return ClipboardMetadata::kindLabel(preview.primaryItem().kind(), preview.itemCount());
}

QCoro::Task<QList<ClipboardItem>> ClipboardEditorDraft::contentItems(WorkerPool &pool, CancellationToken token) const
{
    if (m_contentState == ContentState::editable && m_text) {
        // The buffers are read before the first wait; nothing of the draft is touched after it.
        QCoro::Task<QList<ClipboardItem>> making = m_text->makeItems(pool, token);
        co_return co_await std::move(making);
    }
    // With neither text nor entry the result is one empty text item, not an empty list.
    if (!m_origin.details)
        co_return QList<ClipboardItem>{ClipboardItem::fromText(QString())};
    co_return m_origin.details->items;
}

// Measures the other draft against its own originals, not against this one. If "A" was renamed to
// "B" there, this draft, opened with "A", becomes "B" and has an unsaved change; values untouched
// there keep what they have here. Text edits are not carried.
void ClipboardEditorDraft::carryOverEdits(const ClipboardEditorDraft &other)
{
    if (other.m_name != other.m_originalName)
        setName(other.m_name);
    if (other.m_requiresAuthentication != other.m_originalAuthentication)
        setRequiresAuthentication(other.m_requiresAuthentication);
    if (other.effectiveShortcut() != other.m_originalShortcut) {
        setShortcut(other.m_shortcut);
        setShortcutAction(other.m_shortcutAction);
    }
}

void ClipboardEditorDraft::adoptStoredShortcut(const std::optional<SnippetShortcut> &stored)
{
    // With an edit pending nothing moves, the original included.
    if (effectiveShortcut() != m_originalShortcut)
        return;
    const std::optional<SnippetShortcut> original = reduced(stored);
    setOriginalShortcut(original);
    setShortcut(combinationOf(original));
    // When the stored shortcut was removed, the action goes back to its initial value too.
    setShortcutAction(original ? original->action : SnippetShortcut::Action::copy);
}

} // namespace lumetra
