/*
 * Mirrors the model's pending confirmations in window-modal message boxes, one at a time. Each
 * confirmationChanged leads to follow, which opens, updates or closes the box to match the model.
 * The user's answer travels back through answered, which first clears the question in the model
 * and then acts on it. m_box marks the box whose answer still counts, so it is reset before a box
 * is closed or its answer is handled.
 */
#include "app/editor/ClipboardEditorAlerts.h"

#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/Job.h"
#include "app/ui/DialogWindow.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/IsolatedText.h"
#include "app/ui/PlainText.h"

#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

namespace lumetra {

namespace {

// Runs a confirmed deletion to its end; the model shows its progress and any failure. Closing the
// window does not stop it.
QCoro::Task<> commitConfirmedDeletion(QPointer<ClipboardEditorModel> model, QList<ClipboardEditorListItem> rows,
                                      CancellationToken token)
{
    // The model may be destroyed before the job gets here. It is not used again after the wait
    // below.
    if (!model)
        co_return;
    co_await model->commit(ClipboardEditorCommitAction::confirmDelete(std::move(rows)), std::move(token));
}

} // namespace

ClipboardEditorAlerts::ClipboardEditorAlerts(ClipboardEditorModel *model, QWidget *window, QObject *parent)
    : QObject(parent), m_model(model), m_window(window)
{
    connect(m_model, &ClipboardEditorModel::confirmationChanged, this, &ClipboardEditorAlerts::follow);
    // Shows a question that was already pending when this object was made.
    follow();
}

ClipboardEditorAlerts::~ClipboardEditorAlerts()
{
    if (QMessageBox *box = m_box) {
        // Keeps the box from calling back into this object while it is being destroyed.
        disconnect(box, nullptr, this, nullptr);
        delete box;
    }
}

std::optional<ClipboardEditorAlerts::Kind> ClipboardEditorAlerts::openKind() const
{
    // m_kind keeps its last value after a box closes, so only m_box tells whether one is open.
    if (!m_box)
        return std::nullopt;
    return m_kind;
}

QString ClipboardEditorAlerts::deleteTitle(qsizetype count)
{
    if (count < 2)
        return strings::text("Delete item?");
    return strings::confirmDeleteItems(count);
}

QString ClipboardEditorAlerts::deleteMessage(const QList<ClipboardEditorListItem> &rows)
{
    // Only a single row is named; several rows, or none, get the general sentence.
    if (rows.size() == 1)
        return strings::text("“%@” will be deleted. Original files will be kept.")
            .arg(ui::isolatedText(rows.front().name));
    return strings::text("The selected items will be deleted. Original files will be kept.");
}

// Brings the box in line with the model. If both questions are pending, discarding takes
// precedence.
void ClipboardEditorAlerts::follow()
{
    std::optional<Kind> wanted;
    if (m_model->isConfirmingDiscard())
        wanted = Kind::discard;
    else if (m_model->isConfirmingDelete())
        wanted = Kind::remove;
    // Also true when nothing is wanted, since an empty optional differs from any kind. With a
    // delete box open and a discard now asked, the delete box closes here and the discard box
    // opens below.
    if (m_box && wanted != std::optional(m_kind))
        closeUnanswered();
    if (!wanted)
        return;
    // An open discard box needs no update, because its texts do not depend on the model.
    if (!m_box)
        open(*wanted);
    else if (m_kind == Kind::remove)
        showDeleteTexts(); // asked again, perhaps for other rows
}

void ClipboardEditorAlerts::open(Kind kind)
{
    auto *box = new QMessageBox(m_window);
    box->setObjectName(kind == Kind::discard ? QStringLiteral("discard-alert") : QStringLiteral("delete-alert"));
    box->setWindowModality(Qt::WindowModal);
    ui::useDialogFlags(box);
    box->setIcon(QMessageBox::Warning);
    // With the default format the box would guess, and could render text that looks like markup.
    box->setTextFormat(Qt::PlainText);
    QPushButton *cancel = nullptr;
    QPushButton *destructive = nullptr;
    if (kind == Kind::discard) {
        box->setWindowTitle(strings::confirmDiscardChanges());
        box->setText(strings::confirmDiscardChanges());
        box->setInformativeText(strings::text("Your changes haven’t been saved."));
        cancel = box->addButton(strings::text("Keep Editing"), QMessageBox::RejectRole);
        destructive = box->addButton(strings::text("Discard Changes"), QMessageBox::DestructiveRole);
        ui::setMnemonicText(box, destructive, strings::text("&Discard Changes"));
        // A shortcut of the box, not of the button: a message box clicks a button when the first
        // key of the button's shortcut is typed without a modifier, so a plain "d" would discard.
        auto *discardKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), box);
        connect(discardKey, &QShortcut::activated, destructive, &QAbstractButton::click);
    } else {
        cancel = box->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
        destructive = box->addButton(strings::interface("Delete"), QMessageBox::DestructiveRole);
        ui::setMnemonicText(box, destructive, strings::text("&Delete"));
    }
    cancel->setObjectName(QStringLiteral("cancel"));
    destructive->setObjectName(QStringLiteral("destructive"));
    // Return answers the cancel button: a destructive step is never taken by the default key.
    box->setDefaultButton(cancel);
    // Escape and closing the box count as cancelling too.
    box->setEscapeButton(cancel);
    // The members are set before showDeleteTexts, which writes through m_box.
    m_box = box;
    m_kind = kind;
    m_cancel = cancel;
    m_destructive = destructive;
    if (kind == Kind::remove)
        showDeleteTexts();
    ui::makePlainText(box);
    ui::widenMessage(box);
    // The clicked button is compared because the result code of a box with custom buttons does not
    // say which one was chosen. The box and kind are captured so that answered can recognise a box
    // that has been replaced.
    connect(box, &QMessageBox::finished, this,
            [this, box, kind, destructive] { answered(box, kind, box->clickedButton() == destructive); });
    // Returns at once; the answer arrives through finished.
    box->open();
}

// Needs m_box to be set. The rows are read from the model on each call, so a repeated request
// shows its current rows.
void ClipboardEditorAlerts::showDeleteTexts()
{
    const QList<ClipboardEditorListItem> rows = m_model->pendingDeletion();
    const QString title = deleteTitle(rows.size());
    m_box->setWindowTitle(title);
    m_box->setText(title);
    // The row's name is the item's own text.
    ui::setPlainInformativeText(m_box, deleteMessage(rows));
}

// Closes the box without treating that as an answer, and leaves the model's question as it is.
void ClipboardEditorAlerts::closeUnanswered()
{
    QMessageBox *box = m_box;
    m_box = nullptr;
    if (!box)
        return;
    // done emits finished, which would otherwise run answered.
    disconnect(box, nullptr, this, nullptr);
    box->done(QDialog::Rejected);
    box->deleteLater();
}

void ClipboardEditorAlerts::answered(QMessageBox *box, Kind kind, bool destructive)
{
    // A box that is no longer the current one has no say.
    if (box != m_box)
        return;
    // Reset before the model is changed below, so a follow triggered by that change does not take
    // the answered box for an open one.
    m_box = nullptr;
    // Deleted later because this runs inside the box's own finished signal.
    box->deleteLater();
    if (kind == Kind::discard) {
        // Read before the next line clears it. Cancelling also clears the question but leaves the
        // draft alone.
        const std::optional<ClipboardEditorDestination> destination = m_model->discardDestination();
        m_model->setDiscardDestination(std::nullopt);
        if (!destructive || !destination)
            return;
        // The draft goes first, unsaved, so that the destination opens fresh content.
        m_model->dropDraft();
        m_model->apply(*destination);
        return;
    }
    // The rows are copied before the pending list is emptied, as the job still needs them.
    const QList<ClipboardEditorListItem> rows = m_model->pendingDeletion();
    m_model->setPendingDeletion({});
    // An empty list starts no job, even when Delete was clicked.
    if (destructive && !rows.isEmpty())
        startJob(CancellationToken(), &commitConfirmedDeletion, QPointer<ClipboardEditorModel>(m_model), rows);
}

} // namespace lumetra
