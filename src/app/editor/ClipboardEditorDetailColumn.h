#pragma once
// The right-hand column of the editor window: the form of the open draft, or, when there is no form
// to show, one of four states with the one useful step each: several rows selected (delete them),
// content being opened (wait), content that failed to load (try again), nothing to edit (create a
// snippet). The choice is made from the editor model's state alone, again whenever it changes:
//
//   1. two or more selected rows: several selected;
//   2. a draft: the form, disabled as a whole while a selection loads;
//   3. the list loads, or a selection loads: opening;
//   4. an error to show: content unavailable, with the error's own text;
//   5. otherwise: empty.
//
// The column hides with its window when that closes: the undo stack is emptied then, so no text
// stays in its steps.
//
// Threading: GUI thread only.
#include "app/detail/ClipboardDetailServices.h"

#include <QStackedWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QUndoStack;

namespace lumetra {

class ClipboardEditorForm;
class ClipboardEditorModel;

namespace panel {
class EmptyStateWidget;
}

class ClipboardEditorDetailColumn final : public QStackedWidget {
    Q_OBJECT

public:
    enum class State { severalSelected, form, opening, unavailable, empty };

    // `undoStack` is the window's; the form's editors and conversions use it.
    ClipboardEditorDetailColumn(ClipboardEditorModel &model, QUndoStack *undoStack, QWidget *parent = nullptr);
    // The same with the services the form's preview prepares its files through (tests, screenshots).
    ClipboardEditorDetailColumn(ClipboardEditorModel &model, QUndoStack *undoStack,
                                std::optional<ClipboardDetailServices> services, QWidget *parent = nullptr);
    ~ClipboardEditorDetailColumn() override;

    // The state the model's state calls for.
    static State stateFor(const ClipboardEditorModel &model);
    State state() const;

    ClipboardEditorForm *form() const { return m_form; }
    panel::EmptyStateWidget *severalSelectedView() const { return m_severalSelected; }
    QWidget *openingView() const { return m_opening; }
    QString openingText() const;
    panel::EmptyStateWidget *unavailableView() const { return m_unavailable; }
    panel::EmptyStateWidget *emptyView() const { return m_empty; }
    QPushButton *deleteSelectedButton() const { return m_deleteButton; }
    QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    QPushButton *newSnippetButton() const { return m_newSnippetButton; }

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    ClipboardEditorModel &m_model;
    QUndoStack *m_undoStack;
    ClipboardEditorForm *m_form = nullptr;
    panel::EmptyStateWidget *m_severalSelected = nullptr;
    QWidget *m_opening = nullptr;
    QLabel *m_openingLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    panel::EmptyStateWidget *m_unavailable = nullptr;
    panel::EmptyStateWidget *m_empty = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_tryAgainButton = nullptr;
    QPushButton *m_newSnippetButton = nullptr;
};

} // namespace lumetra
