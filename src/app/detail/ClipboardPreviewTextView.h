#pragma once
// The text view of the detail pane and of the editor. In preview mode it shows a content read-only,
// rendered on a worker (plain text in its font and colour; rich text recoloured for legibility) and
// applied only while the render is still the newest. In editing mode it edits a buffer's own
// document in place (ClipboardTextEditingView), with one undo stack that is emptied whenever it is
// bound to another buffer. An owner may hand it an undo stack of its own (the editor window's, shared
// by all its editors): the view then puts its steps there and leaves emptying it to the owner.
//
// Threading: GUI thread only. Renders run on the given worker pool; they receive copies of the
// content and of the appearance (taken here on the GUI thread), never the view, and hand back a
// document that belongs to no thread until this view pulls it in.
#include "app/detail/ClipboardTextRendering.h"
#include "app/tasks/Cancellation.h"
#include "app/ui/ClipboardTextEditingView.h"
#include "app/ui/ClipboardTextView.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTextOption>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class SoftParagraphMirror;
class WorkerPool;

class ClipboardPreviewTextView final : public ClipboardTextView, public ClipboardTextEditingView {
    Q_OBJECT
public:
    // The worker side of a render; tests replace it to decide when each render ends.
    using Renderer =
        std::function<ClipboardTextRendering::Result(const ClipboardTextPreviewContent &, const PreviewAppearance &,
                                                     const ClipboardTextRendering::Fonts &, std::stop_token)>;

    explicit ClipboardPreviewTextView(WorkerPool &pool, QWidget *parent = nullptr);
    ClipboardPreviewTextView(WorkerPool &pool, Renderer renderer, QWidget *parent = nullptr);
    ~ClipboardPreviewTextView() override;

    // ClipboardTextEditingView
    QUndoStack *undoStack() override { return m_externalUndoStack ? m_externalUndoStack.data() : &m_undoStack; }
    void breakUndoCoalescing() override;
    // Drops any preview (a render in flight is discarded) and configures editing: rich text and
    // the font dialog as `isRichText` says, no images on paste or drop, undo on, no automatic
    // substitutions; plain text in the body font and the palette's text colour; rich text in the
    // palette too, unless its own text colours do not read on the palette's field (dark text in a
    // dark palette): then on a white page, drawn behind the text only, in a light palette.
    void configureForEditing(bool isRichText) override;
    int selectionStart() const override;
    void placeCaret(int position) override;
    void didChangeText() override;

    // The stack the view's undo steps go to, its Undo and Redo keys and menu entries act on; none
    // (the default) means the view's own. Steps already mirrored stay where they are.
    void setUndoStack(QUndoStack *stack);
    // The stack is the owner's: the view never empties it.
    bool hasExternalUndoStack() const { return m_externalUndoStack != nullptr; }

    // Makes the view edit `document` (a buffer's); the selection keeps its start, clamped. A plain
    // text with a paragraph longer than SoftParagraphMirror::kPieceLength (or one that a paste makes
    // so) is edited through a SoftParagraphMirror: the view shows its display, cut into pieces, and
    // every position the view gives or takes (selectionStart, placeCaret) is one of the storage.
    void attachStorage(QTextDocument *document, bool isRichText);
    // The mirror the view edits its storage through, if any.
    const SoftParagraphMirror *mirror() const { return m_mirror.get(); }
    // Gives the view a fresh empty document if it edits a buffer's; a preview keeps its own.
    void detachStorage();
    bool isEditingStorage() const { return m_editedDocument != nullptr; }
    // Editable, or only selectable (with the pointing hand over links).
    void setEditable(bool editable);

    // Preview mode: shows `content`; equal content is not rendered again.
    void showContent(const ClipboardTextPreviewContent &content);
    // Renders the shown content for the current appearance on the worker.
    void startRendering();
    const std::optional<ClipboardTextPreviewContent> &source() const { return m_source; }
    int renderGeneration() const { return m_renderGeneration; }
    // How many renders were applied; for tests and the benchmark.
    int appliedRenderCount() const { return m_appliedRenders; }

    // The space between the text and the view's edges (the same on both sides of an axis).
    void setInset(QSizeF inset);
    QSizeF inset() const { return m_inset; }

    // The page colour of the shown rich text, if it draws one.
    std::optional<QColor> pageColor() const { return m_pageColor; }
    // Whether the edited rich text is drawn on a white page behind its text.
    bool editsOnLightPage() const { return m_lightPage; }

    // The longest run of characters without a space that an edited text may hold and still wrap at
    // word boundaries. Qt lays a longer run out in time that grows with the square of its length (it
    // measures the whole run again for every line it fills), so a text that holds one wraps anywhere.
    static constexpr int kLongestWordWrappedRun = 4096;
    // Whether `text` holds a run longer than that.
    static bool holdsLongRun(QStringView text);

Q_SIGNALS:
    // A render was applied to the view.
    void renderApplied();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *selectionData() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QCoro::Task<> render(ClipboardTextPreviewContent content, PreviewAppearance appearance,
                         ClipboardTextRendering::Fonts fonts, int generation, CancellationToken token);
    void applyRendering(ClipboardTextRendering::Result result);
    // Shows `document` in place of the current one, wrapped as `wrap` says, deleting the previous one
    // when it was ours.
    void replaceDocument(QTextDocument *document,
                         QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);
    // An edited plain text is laid out lazily (LazyTextLayout), so that opening, pasting or typing
    // into a long one costs the paragraphs on screen and the changed ones; rich text by Qt's layout.
    void useLayoutFor(QTextDocument *edited, bool isRichText);
    // Shows `storage` (through a mirror when `mirrored`), the selection at storage positions.
    void showStorage(QTextDocument *storage, bool isRichText, bool mirrored, int anchor, int position);
    // Stops showing the mirror's display, if it is shown, and drops the mirror.
    void dropMirror();
    // The shown mirror, if the view shows one's display.
    SoftParagraphMirror *shownMirror() const;
    // Moves the caret across the soft separators next to it before a key that deletes or moves
    // by characters acts, so that it acts on the text's characters; whether the key was handled.
    bool handleKeyAtJoin(QKeyEvent *event);
    // An edited document that gains a long run starts wrapping anywhere before it is laid out.
    void followLongRuns(QTextDocument *document);
    void applyInset(QTextDocument *document) const;
    void mirrorUndoSteps(QTextDocument *document);
    void drawsBackground(std::optional<QColor> color);

    WorkerPool &m_pool;
    const Renderer m_renderer;
    CancellationSource m_lifetime;
    CancellationSource m_renderSource;

    std::optional<ClipboardTextPreviewContent> m_source;
    std::optional<PreviewAppearance> m_renderedAppearance;
    int m_renderGeneration = 0;
    bool m_needsScrollReset = false;
    int m_appliedRenders = 0;
    std::optional<QColor> m_pageColor;
    QSizeF m_inset;
    // Edited rich text whose colours need a light page.
    bool m_lightPage = false;

    QPointer<QTextDocument> m_editedDocument; // the buffer's document while editing
    QUndoStack m_undoStack;
    QPointer<QUndoStack> m_externalUndoStack;
    QMetaObject::Connection m_undoMirror;
    QMetaObject::Connection m_longRunWatch;
    std::unique_ptr<SoftParagraphMirror> m_mirror;
};

} // namespace lumetra
