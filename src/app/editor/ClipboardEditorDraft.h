#pragma once
// The item the editor window is editing: a stored history item, a stored snippet, or a snippet not
// stored yet (empty, or seeded from a history item or from the snippet it duplicates). It keeps
// what the item was when it was opened beside what is being edited (name, secure flag, shortcut and
// its action), holds the content either as editable text or as stored, and answers the editor
// model's questions: unsaved changes, whether it may be saved or typed, the text and type label of
// its row, and the items a save stores. It stores nothing itself.
//
// Its identity, origin, content and its name and secure flag at creation never change: content
// that must become editable (a secure item after unlocking) is opened into a new draft of the same
// item, which takes the old one's pending edits (carryOverEdits).
//
// A stored shortcut's modifier mask is reduced to the five modifier bits a key combination keeps,
// both in the combination being edited and in the original it is compared with: a stored mask with
// another bit (Caps Lock) opens without unsaved changes and is written again only when the user
// changes the shortcut.
//
// Threading: GUI thread only; made, used and destroyed there.
#include "app/access/ClipboardTextEditorModel.h"
#include "app/items/ClipboardEditorDestination.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardTypingContent.h"
#include "core/model/SnippetRecord.h"
#include "platform/hotkeys/HotKeyCombination.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace lumetra {

class WorkerPool;

class ClipboardEditorDraft final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool requiresAuthentication READ requiresAuthentication WRITE setRequiresAuthentication NOTIFY
                   requiresAuthenticationChanged)
    Q_PROPERTY(qint64 focusRequest READ focusRequest NOTIFY focusRequestChanged)

public:
    // Where the draft comes from: a stored entry (history item or snippet) with its details, or a
    // snippet not stored yet with the entry it was made from, if any.
    struct Origin {
        enum class Kind { existing, newSnippet };
        Kind kind = Kind::newSnippet;
        // The stored entry of `existing`; the seed of `newSnippet`, absent for an empty snippet.
        std::optional<ClipboardEntryDetails> details;
        // The identifier a new snippet keeps when its content is opened again; a fresh one when
        // absent.
        std::optional<QUuid> keptID;

        static Origin existing(ClipboardEntryDetails details) { return {Kind::existing, std::move(details), {}}; }
        static Origin newSnippet(std::optional<ClipboardEntryDetails> seed = std::nullopt,
                                 std::optional<QUuid> keptID = std::nullopt)
        {
            return {Kind::newSnippet, std::move(seed), keptID};
        }
    };

    // How the content is held: edited as text; secure and not loaded; or kept as stored (content
    // that is not text, or secure content loaded without being opened for editing).
    enum class ContentState { editable, locked, preserved };

    // An `existing` snippet takes its stored title and shortcut; everything else takes `name`. The
    // content is editable with `text`, or with one empty plain buffer for a new snippet without
    // seed; else locked (with `lockedTyping`) when the entry is secure and carries no items; else
    // preserved. No field has focus.
    ClipboardEditorDraft(QString name, Origin origin, std::unique_ptr<ClipboardTextEditorModel> text,
                         bool requiresAuthentication, std::optional<ClipboardTypingContent> lockedTyping,
                         QObject *parent = nullptr);
    ~ClipboardEditorDraft() override;

    // A new, empty snippet named "Untitled", or "Untitled 2", 3 … when the name is taken among
    // `existingNames` (exact comparison); its name is asked for focus.
    static std::unique_ptr<ClipboardEditorDraft> emptySnippet(const QStringList &existingNames);

    const QUuid &id() const { return m_id; }
    const Origin &origin() const { return m_origin; }
    ContentState contentState() const { return m_contentState; }
    // The text being edited; nothing unless the content is editable.
    ClipboardTextEditorModel *textModel() const { return m_text.get(); }
    // The typing content of locked content.
    const std::optional<ClipboardTypingContent> &lockedTyping() const { return m_lockedTyping; }
    // The stored entry, or the seed; nothing for an empty new snippet.
    const std::optional<ClipboardEntryDetails> &entry() const { return m_origin.details; }

    const std::optional<ClipboardEditorField> &requestedFocus() const { return m_requestedFocus; }
    qint64 focusRequest() const { return m_focusRequest; }
    const QString &originalName() const { return m_originalName; }
    bool originalAuthentication() const { return m_originalAuthentication; }
    const QString &name() const { return m_name; }
    // Keeps the name as typed into the name field (snippetNameAsTyped: one line, bounded).
    void setName(const QString &name);
    bool requiresAuthentication() const { return m_requiresAuthentication; }
    void setRequiresAuthentication(bool requiresAuthentication);
    const std::optional<HotKeyCombination> &shortcut() const { return m_shortcut; }
    void setShortcut(const std::optional<HotKeyCombination> &shortcut);
    SnippetShortcut::Action shortcutAction() const { return m_shortcutAction; }
    void setShortcutAction(SnippetShortcut::Action action);
    // The stored snippet's shortcut as last known to the draft, its mask reduced to the five
    // modifier bits.
    const std::optional<SnippetShortcut> &originalShortcut() const { return m_originalShortcut; }

    // Asks the form to focus `field`; content that is not editable text (or has no buffer) gets
    // the name focused instead. Every request counts, also for the same field.
    void requestFocus(std::optional<ClipboardEditorField> field);

    bool isNewSnippet() const { return m_origin.kind == Origin::Kind::newSnippet; }
    // A stored entry that is not a snippet.
    bool isHistoryItem() const;
    bool hasUnsavedChanges() const;
    bool canSave() const;
    bool canTypeContent() const;
    // The entry's identifier when the entry is secure.
    std::optional<QUuid> secureEntryID() const;
    // The entry is a snippet (stored, or the seed of a duplicate).
    bool entryIsSnippet() const;
    std::optional<SnippetShortcut> effectiveShortcut() const;
    // Nothing when the shortcut is as stored; else the shortcut to store (nothing removes it).
    std::optional<std::optional<SnippetShortcut>> shortcutUpdate() const;
    QString contentText() const;
    QString contentTypeLabel() const;
    // The editable text has changes.
    bool hasTextChanges() const;

    // The items a save stores: the edited text's, or the entry's as stored. Throws what
    // serialising the text throws; continues on the GUI thread.
    QCoro::Task<QList<ClipboardItem>> contentItems(WorkerPool &pool, CancellationToken token) const;

    // Takes the edits `other` has over its own originals (name, secure flag, shortcut).
    void carryOverEdits(const ClipboardEditorDraft &other);
    // Follows the stored snippet's shortcut, unless the user has an unsaved shortcut edit.
    void adoptStoredShortcut(const std::optional<SnippetShortcut> &stored);

Q_SIGNALS:
    void requestedFocusChanged();
    void focusRequestChanged();
    void nameChanged();
    void requiresAuthenticationChanged();
    void shortcutChanged();
    void shortcutActionChanged();
    void originalShortcutChanged();

private:
    void setRequestedFocus(std::optional<ClipboardEditorField> field);
    void setOriginalShortcut(const std::optional<SnippetShortcut> &shortcut);

    const Origin m_origin;
    const QUuid m_id;
    std::unique_ptr<ClipboardTextEditorModel> m_text;
    ContentState m_contentState = ContentState::editable;
    std::optional<ClipboardTypingContent> m_lockedTyping;
    std::optional<ClipboardEditorField> m_requestedFocus;
    qint64 m_focusRequest = 0;
    QString m_originalName;
    bool m_originalAuthentication = false;
    QString m_name;
    bool m_requiresAuthentication = false;
    std::optional<HotKeyCombination> m_shortcut;
    SnippetShortcut::Action m_shortcutAction = SnippetShortcut::Action::copy;
    std::optional<SnippetShortcut> m_originalShortcut;
};

} // namespace lumetra
