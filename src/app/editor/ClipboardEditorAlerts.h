#pragma once
// The editor's two confirmations as window-modal message boxes over the editor window: leaving a
// draft with unsaved changes (discard) and deleting rows (delete). Both follow the model's
// confirmation alone: a box opens when the model asks for it and closes, unanswered, when the model
// stops asking. At most one box is open. The user's answer goes back to the model:
//
// - Discard: "Keep Editing" (default and Escape) ends the confirmation; "Discard Changes" (also
//   Ctrl+D) ends it, drops the draft unsaved and then goes to the destination that waited.
// - Delete: "Cancel" (default and Escape, so Return never deletes) ends the confirmation; "Delete"
//   ends it and starts the deletion of the waiting rows, which the box does not wait for.
//
// Closing a box any other way (the window manager's close button) counts as its cancel button.
//
// Threading: GUI thread only.
#include "app/items/ClipboardEditorListItem.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace lumetra {

class ClipboardEditorModel;

class ClipboardEditorAlerts final : public QObject {
    Q_OBJECT

public:
    enum class Kind { discard, remove };

    // `model` must outlive the alerts; the boxes are children of `window`.
    ClipboardEditorAlerts(ClipboardEditorModel *model, QWidget *window, QObject *parent = nullptr);
    ~ClipboardEditorAlerts() override;

    // The open box and what it asks; none while no box is open.
    QMessageBox *box() const { return m_box; }
    std::optional<Kind> openKind() const;
    // The open box's buttons: cancel and destructive (none while no box is open).
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *destructiveButton() const { return m_destructive; }

    // The delete confirmation's title for `count` rows, and its message for these rows.
    static QString deleteTitle(qsizetype count);
    static QString deleteMessage(const QList<ClipboardEditorListItem> &rows);

private:
    void follow();
    void open(Kind kind);
    void closeUnanswered();
    void showDeleteTexts();
    void answered(QMessageBox *box, Kind kind, bool destructive);

    ClipboardEditorModel *const m_model;
    const QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
    QPointer<QPushButton> m_cancel;
    QPointer<QPushButton> m_destructive;
    Kind m_kind = Kind::discard;
};

} // namespace lumetra
