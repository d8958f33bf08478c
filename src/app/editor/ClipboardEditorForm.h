#pragma once
// The editor window's form for the open draft: a snippet's name and shortcut, the content (text
// editors over the draft's buffers, the locked placeholder of a secure item, or a read-only preview
// of content that is not text), the model's error line, and a footer with the Secure Item switch and
// the Lock, Discard and Save buttons. One form serves every draft: it rebinds to the model's draft
// whenever that changes, and keeps nothing of its own beyond the focus of the name field.
//
// Undo: every editor puts its typing on the window's one undo stack, and each conversion from the
// form is one step there, so Undo walks typing and conversions across all buffers in one order. The
// stack is emptied when another draft or other buffers are shown, and after a conversion made
// without it (from elsewhere), so that no step reaches a text it no longer belongs to.
//
// While the model is busy (a save, a protection change or an authentication runs) the name section,
// the conversion buttons and the footer are disabled and the editors are read-only: still
// selectable, copyable and scrollable, but nothing typed, pasted, dropped or undone meanwhile.
//
// Threading: GUI thread only.
#include "app/detail/ClipboardDetailServices.h"
#include "app/tasks/Cancellation.h"

#include <QList>
#include <QPointer>
#include <QUndoStack>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace lumetra {

class AppCommandButton;
class ClipboardEditorDraft;
class ClipboardEditorModel;
class ClipboardEditorPreview;
class ClipboardTextBuffer;
class ClipboardTextPreview;
class SecureItemLockedView;
class SnippetShortcutDraftBinding;
class SnippetShortcutEditor;

class ClipboardEditorForm final : public QWidget {
    Q_OBJECT

public:
    // What the content area shows.
    enum class Content { locked, editor, editors, preview, empty };

    // `undoStack` (the window's, may be null) receives the editors' steps and the conversions.
    ClipboardEditorForm(ClipboardEditorModel &model, QUndoStack *undoStack, QWidget *parent = nullptr);
    // The same with the services the read-only preview prepares its files through (tests).
    ClipboardEditorForm(ClipboardEditorModel &model, QUndoStack *undoStack, ClipboardDetailServices services,
                        QWidget *parent = nullptr);
    ~ClipboardEditorForm() override;

    ClipboardEditorDraft *draft() const { return m_draft; }
    QUndoStack *undoStack() const { return m_undoStack; }

    // The parts, for tests and the screenshots.
    Content content() const;
    QWidget *nameSection() const { return m_nameSection; }
    QLineEdit *nameField() const { return m_nameField; }
    SnippetShortcutEditor *shortcutEditor() const { return m_shortcutEditor; }
    QPushButton *convertButton() const { return m_convertButton; }
    QPushButton *revertButton() const { return m_revertButton; }
    QScrollArea *editorsScrollArea() const { return m_scroll; }
    // The editors shown, in buffer order.
    QList<ClipboardTextPreview *> editors() const;
    // The captions above the editors ("Item 1" …) while several are shown.
    QStringList editorCaptions() const;
    SecureItemLockedView *lockedView() const { return m_lockedView; }
    ClipboardEditorPreview *preview() const { return m_preview; }
    QWidget *errorLine() const { return m_errorLine; }
    QString errorText() const;
    QWidget *footer() const { return m_footer; }
    QCheckBox *secureCheckBox() const { return m_secureBox; }
    QPushButton *lockButton() const { return m_lockButton; }
    QPushButton *discardButton() const;
    QPushButton *saveButton() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build(ClipboardDetailServices services);
    void bindDraft();
    void connectBuffers();
    void refresh();
    void refreshButtons();
    void showContent();
    void bindEditors(const std::vector<ClipboardTextBuffer *> &buffers);
    void configureEditor(ClipboardTextPreview *editor, int position);
    ClipboardTextPreview *makeEditor(QWidget *parent);
    void makeLockedView();
    void applyNameFocus();
    void convert(bool asPlainText);
    void lock();
    void save();
    void followForeignConversion();
    void restyle();
    std::vector<ClipboardTextBuffer *> buffers() const;

    ClipboardEditorModel &m_model;
    QPointer<QUndoStack> m_undoStack;
    CancellationSource m_lifetime;
    QPointer<ClipboardEditorDraft> m_draft;
    QList<QMetaObject::Connection> m_draftConnections;
    QList<QMetaObject::Connection> m_bufferConnections;
    std::vector<ClipboardTextBuffer *> m_boundBuffers;
    // The draft the locked placeholder was made for: its identifier and whether it is a history item.
    std::optional<std::pair<QUuid, bool>> m_lockedIdentity;
    std::optional<QUuid> m_shownID;
    bool m_converting = false;
    bool m_clearPending = false;

    QWidget *m_nameSection = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    SnippetShortcutEditor *m_shortcutEditor = nullptr;
    SnippetShortcutDraftBinding *m_shortcutBinding = nullptr;
    QWidget *m_nameDivider = nullptr;
    QLabel *m_contentLabel = nullptr;
    QPushButton *m_convertButton = nullptr;
    QPushButton *m_revertButton = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_lockedPage = nullptr;
    SecureItemLockedView *m_lockedView = nullptr;
    QWidget *m_editorPage = nullptr;
    ClipboardTextPreview *m_editor = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_editorsPage = nullptr;
    QList<QLabel *> m_captions;
    QList<ClipboardTextPreview *> m_editors;
    ClipboardEditorPreview *m_preview = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_footer = nullptr;
    QCheckBox *m_secureBox = nullptr;
    QPushButton *m_lockButton = nullptr;
    AppCommandButton *m_discardButton = nullptr;
    AppCommandButton *m_saveButton = nullptr;
};

} // namespace lumetra
