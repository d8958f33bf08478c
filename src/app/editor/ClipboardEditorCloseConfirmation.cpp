#include "app/editor/ClipboardEditorCloseConfirmation.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/ui/DialogWindow.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/IsolatedText.h"
#include "app/ui/PlainText.h"
#include "platform/support/LogCategories.h"
#include "platform/support/SignalWait.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QUndoStack>
#include <QWidget>

namespace lumetra {

ClipboardEditorCloseConfirmation::ClipboardEditorCloseConfirmation(QWidget *window, ClipboardEditorModel *model,
                                                                   QUndoStack *undoStack)
    : QObject(window), m_window(window), m_model(model), m_undoStack(undoStack)
{
    window->installEventFilter(this);
}

ClipboardEditorCloseConfirmation::~ClipboardEditorCloseConfirmation()
{
    // A quit that waits for the answer is not left waiting.
    if (m_asking) {
        m_asking = false;
        Q_EMIT answered(false);
    }
}

bool ClipboardEditorCloseConfirmation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    auto *close = static_cast<QCloseEvent *>(event);
    handleCloseEvent(close);
    // A refused close goes no further; one that goes through reaches the window's own closeEvent.
    return !close->isAccepted();
}

QString ClipboardEditorCloseConfirmation::dialogTitle(const ClipboardEditorDraft *draft)
{
    QString name = draft ? draft->name().trimmed() : QString();
    if (name.isEmpty())
        name = strings::text("Untitled");
    return strings::text("Save changes to “%1”?").arg(ui::isolatedText(name));
}

bool ClipboardEditorCloseConfirmation::hasUnsavedChanges() const
{
    return m_model && m_model->draft() && m_model->draft()->hasUnsavedChanges();
}

void ClipboardEditorCloseConfirmation::handleCloseEvent(QCloseEvent *event)
{
    // A hidden window has nothing to close.
    if (!m_window->isVisible()) {
        event->accept();
        return;
    }
    // While the application ends nothing holds the window, not even a commit: the process ends.
    if (!m_quitting && m_model && m_model->commitPhase() != ClipboardEditorModel::CommitPhase::idle) {
        event->ignore();
        return;
    }
    if (!m_closeWithoutAsking && !m_quitting && hasUnsavedChanges()) {
        event->ignore();
        if (m_dialog) {
            m_dialog->raise();
            m_dialog->activateWindow();
        } else if (!m_asking) {
            showDialog();
        }
        return;
    }
    event->accept();
    runWillCloseSteps();
}

void ClipboardEditorCloseConfirmation::showDialog()
{
    auto *box = new QMessageBox(m_window);
    const QString title = dialogTitle(m_model ? m_model->draft() : nullptr);
    box->setIcon(QMessageBox::Warning);
    // A short title: the window manager would cut the question.
    box->setWindowTitle(strings::text("Unsaved Changes"));
    box->setText(title);
    box->setInformativeText(strings::text("Your changes will be lost if you don’t save them."));
    ui::makePlainText(box); // the title names the draft
    ui::widenMessage(box);
    QPushButton *save = box->addButton(strings::interface("Save"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box->addButton(strings::interface("Discard"), QMessageBox::DestructiveRole);
    save->setObjectName(QStringLiteral("save"));
    cancel->setObjectName(QStringLiteral("cancel"));
    discard->setObjectName(QStringLiteral("discard"));
    ui::setMnemonicText(box, save, strings::text("&Save"));
    ui::setMnemonicText(box, discard, strings::text("&Discard"));
    const bool canSave = m_model && m_model->canSave() &&
                         m_model->commitPhase() == ClipboardEditorModel::CommitPhase::idle &&
                         m_model->selectionPhase() != ClipboardEditorModel::SelectionPhase::authenticating;
    save->setEnabled(canSave);
    // Ctrl+D discards through a shortcut of the box, not of the button: a message box clicks a
    // button when the first key of the button's shortcut is typed without a modifier, so a plain
    // "d" would discard the draft.
    auto *discardKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), box);
    connect(discardKey, &QShortcut::activated, discard, &QAbstractButton::click);
    // Return answers Save alone: no button becomes the default by taking the focus, so with Save
    // disabled Return does nothing rather than reach Discard; the focus then rests on Cancel.
    for (QPushButton *button : {save, cancel, discard})
        button->setAutoDefault(false);
    if (canSave)
        box->setDefaultButton(save);
    else
        cancel->setFocus();
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    ui::useDialogFlags(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] { dialogFinished(box->clickedButton()); });
    m_saveButton = save;
    m_discardButton = discard;
    m_dialog = box;
    m_asking = true;
    box->open();
    // Showing makes the first accepting button the default, enabled or not.
    save->setDefault(canSave);
}

void ClipboardEditorCloseConfirmation::dialogFinished(QAbstractButton *clicked)
{
    QPushButton *const save = std::exchange(m_saveButton, nullptr);
    QPushButton *const discard = std::exchange(m_discardButton, nullptr);
    m_dialog = nullptr;
    if (clicked && clicked == save) {
        // The window stays until the save succeeded; the commit phase refuses closes meanwhile.
        saveAndClose(this, m_model);
        return;
    }
    if (clicked && clicked == discard) {
        if (m_model)
            m_model->perform(ClipboardEditorAction::discard());
        closeWithoutAsking();
        finishAsking(true);
        return;
    }
    finishAsking(false);
}

QCoro::Task<> ClipboardEditorCloseConfirmation::saveAndClose(QPointer<ClipboardEditorCloseConfirmation> self,
                                                             QPointer<ClipboardEditorModel> model)
{
    bool saved = false;
    if (model) {
        try {
            QCoro::Task<bool> saving = model->commit(ClipboardEditorCommitAction::save());
            saved = co_await saving;
        } catch (const std::exception &error) {
            qCWarning(appLog()) << "The editor's save before closing ended with an error:" << error.what();
        }
    }
    if (!self)
        co_return;
    // A failed save keeps the window with the draft; the model shows why.
    if (saved)
        self->closeWithoutAsking();
    if (self)
        self->finishAsking(saved);
}

void ClipboardEditorCloseConfirmation::closeForQuit()
{
    m_quitting = true;
    if (QMessageBox *box = m_dialog) {
        disconnect(box, &QMessageBox::finished, this, nullptr);
        m_dialog = nullptr;
        m_saveButton = nullptr;
        m_discardButton = nullptr;
        box->done(QMessageBox::Cancel);
        box->deleteLater();
    }
    if (m_window->isVisible())
        closeWithoutAsking();
    finishAsking(true);
}

void ClipboardEditorCloseConfirmation::closeWithoutAsking()
{
    m_closeWithoutAsking = true;
    m_window->close();
    m_closeWithoutAsking = false;
}

void ClipboardEditorCloseConfirmation::finishAsking(bool closes)
{
    if (!m_asking)
        return;
    m_asking = false;
    Q_EMIT answered(closes);
}

void ClipboardEditorCloseConfirmation::runWillCloseSteps()
{
    if (m_model) {
        ItemUnlockSession &session = m_model->unlockSession();
        session.endPresentation(ItemUnlockSession::Presentation::editor);
        session.endPresentation(ItemUnlockSession::Presentation::openingEditor);
        m_model->windowWillClose();
    }
    // No edited text stays behind in undo steps.
    if (m_undoStack)
        m_undoStack->clear();
    Q_EMIT windowClosed();
}

QCoro::Task<bool> ClipboardEditorCloseConfirmation::confirmQuit(std::function<bool()> mayAsk)
{
    const QPointer<ClipboardEditorCloseConfirmation> self(this);
    while (self) {
        if (m_quitting)
            co_return true;
        if (m_asking) {
            const std::optional<bool> closes =
                co_await waitForSignal(this, &ClipboardEditorCloseConfirmation::answered);
            // None when the confirmation is gone, and with it the window.
            co_return closes.value_or(true);
        }
        if (!m_model || !m_window->isVisible())
            co_return true;
        // Nothing quits while a save is written: its outcome decides whether anything is left.
        if (m_model->commitPhase() != ClipboardEditorModel::CommitPhase::idle) {
            const QPointer<ClipboardEditorModel> model = m_model;
            co_await waitForSignal(model.data(), &ClipboardEditorModel::commitPhaseChanged);
            continue;
        }
        if (!hasUnsavedChanges() || (mayAsk && !mayAsk()))
            co_return true;
        if (m_present) {
            m_present();
        } else {
            m_window->raise();
            m_window->activateWindow();
        }
        showDialog();
    }
    co_return true;
}

} // namespace lumetra
