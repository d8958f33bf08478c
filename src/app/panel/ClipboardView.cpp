/*
 * Shows one of three screens, opening, unavailable or ready, according to the model's storage
 * lifecycle, and mirrors the model's pending confirmations as message boxes. The model holds the
 * state: buttons and boxes call into it, and its change signals lead back to followLifecycle and
 * followPresentation, which bring the widgets into line. The ready screen is built on entry and
 * discarded on leaving, while the other two exist for the view's whole life. A Return pressed
 * while storage is opening is remembered and carried out once the ready screen is up.
 */
#include "app/panel/ClipboardView.h"

#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/clipboard/StorageCopyDirectoryChooser.h"
#include "app/items/ClipboardItemAction.h"
#include "app/panel/ClipboardReadyScreen.h"
#include "app/panel/ClipboardViewState.h"
#include "app/panel/PanelKeyMap.h"
#include "app/tasks/Job.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "platform/support/SignalWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumetra {

namespace {

using Kind = ClipboardModel::StorageLifecycle::Kind;
using Recovery = ClipboardModel::Recovery;
using PresentationKind = ClipboardStateCoordinator::Presentation::Kind;

// An indeterminate progress line with its label below, centred.
QWidget *progressWithLabel(const QString &text, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(8);
    auto *bar = new QProgressBar(widget);
    // A range of 0 to 0 is how Qt is told to show a busy bar with no known end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    // The bar displays no text of its own, so it needs a name for screen readers.
    bar->setAccessibleName(text);
    auto *label = new QLabel(text, widget);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("progressLabel"));
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    return widget;
}

// A coroutine keeps its parameters in its own frame, so the model pointer and token passed here
// last across the suspension. The pointer is not a guarded one: the model has to outlive the job.
QCoro::Task<> saveCopyAndReset(ClipboardModel *model, CancellationToken token)
{
    co_await model->saveCopyAndReset(token);
}

// The parent is taken as a guarded pointer by value, because it may be destroyed before the
// chooser is asked for; the dialog then opens without a parent.
QCoro::Task<std::optional<QUrl>> chooseFolderOn(QPointer<QWidget> parent)
{
    const QPointer<QFileDialog> dialog = makeStorageCopyDirectoryDialog(parent ? parent->window() : nullptr);
    dialog->open();
    const std::optional<int> result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    // The dialog can be destroyed during the wait, so its pointer is tested before it is read. An
    // empty result also differs from Accepted, so an abandoned wait, a cancelled dialog and an
    // empty selection all end as no folder.
    if (!dialog || result != QDialog::Accepted || dialog->selectedUrls().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedUrls().first();
}

} // namespace

// The model is kept twice: as a plain pointer for normal use, and as a guarded one that lets the
// destructor tell whether the model still exists.
ClipboardView::ClipboardView(ClipboardModel *model, Services services, OnHide onHide, QWidget *parent)
    : QWidget(parent), m_model(model), m_modelGuard(model), m_services(std::move(services)),
      m_onHide(std::move(onHide)), m_screens(new QStackedWidget(this))
{
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screens);

    m_opening = new QWidget(m_screens);
    auto *openingLayout = new QVBoxLayout(m_opening);
    openingLayout->addStretch(1);
    openingLayout->addWidget(progressWithLabel(strings::text("Opening clipboard history…"), m_opening));
    openingLayout->addStretch(1);
    m_screens->addWidget(m_opening);

    m_unavailable = new QWidget(m_screens);
    auto *unavailableLayout = new QVBoxLayout(m_unavailable);
    m_unavailableState = new panel::EmptyStateWidget(m_unavailable);
    m_unavailableState->setSymbol(QStringLiteral("lock.doc"));
    m_unavailableState->setTitle(strings::text("Clipboard History Unavailable"));
    m_unavailableState->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_retry = new QPushButton(strings::text("Retry"), m_unavailable);
    m_retry->setDefault(true);
    // "&" is no mnemonic here.
    m_reset = new QPushButton(
        QString(strings::text("Save Copy & Reset") + QChar(0x2026)).replace(u'&', QStringLiteral("&&")), m_unavailable);
    buttons->addStretch(1);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    m_resetting = progressWithLabel(strings::text("Saving copy and resetting…"), m_unavailable);
    unavailableLayout->addStretch(1);
    unavailableLayout->addWidget(m_unavailableState);
    unavailableLayout->addLayout(buttons);
    unavailableLayout->addWidget(m_resetting);
    unavailableLayout->addStretch(1);
    m_screens->addWidget(m_unavailable);

    connect(m_retry, &QPushButton::clicked, m_model, &ClipboardModel::retryStorage);
    // This only asks the model for confirmation. The box appears when the resulting lifecycle
    // change arrives in followLifecycle.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model->setResetConfirmation(true); });

    // The model may call the chooser after this view is gone, so the function captures a guarded
    // pointer instead of this.
    const QPointer<QWidget> self(this);
    m_model->setChooseStorageCopyDirectory([self] { return chooseFolderOn(self); });
    connect(m_model, &ClipboardModel::storageLifecycleChanged, this, &ClipboardView::followLifecycle);
    connect(m_model->coordinator(), &ClipboardStateCoordinator::presentationChanged, this,
            &ClipboardView::followPresentation);
    // The signals report later changes only, so the current lifecycle is applied once by hand.
    followLifecycle();
}

ClipboardView::~ClipboardView()
{
    // The folder chooser goes back to the application's, unless the model went first (the
    // application model deletes it before the panel's window).
    if (m_modelGuard)
        m_modelGuard->setChooseStorageCopyDirectory(&chooseStorageCopyDirectory);
    // Each box is disconnected before it is deleted, so that nothing it emits while closing runs a
    // handler on a view that is being destroyed.
    for (const QPointer<QMessageBox> &box : {m_resetConfirmation, m_deleteConfirmation}) {
        if (box) {
            box->disconnect(this);
            delete box.data();
        }
    }
}

void ClipboardView::followLifecycle()
{
    const ClipboardModel::StorageLifecycle &lifecycle = m_model->storageLifecycle();
    // Any kind other than ready or unavailable is shown as opening.
    const Screen screen = lifecycle.kind == Kind::ready         ? Screen::ready
                          : lifecycle.kind == Kind::unavailable ? Screen::unavailable
                                                                : Screen::opening;
    if (screen == Screen::unavailable) {
        // The model's sentence, as it stands: no translation lookup.
        m_unavailableState->setDescription(lifecycle.message);
        // While a folder is being chosen or the reset runs, the progress line replaces both
        // buttons, so neither a retry nor a second reset can be started from here. Reset is also
        // hidden when the model says it is not possible.
        const bool working =
            lifecycle.recovery == Recovery::choosingDirectory || lifecycle.recovery == Recovery::resetting;
        m_retry->setVisible(!working);
        m_reset->setVisible(!working && lifecycle.canReset);
        m_resetting->setVisible(working);
    }
    // Repeated signals for the same screen skip this block, so an existing ready screen is not
    // rebuilt. The second test builds it when ready is already the recorded screen but no widget
    // exists yet.
    if (screen != m_screen || (screen == Screen::ready && !m_ready)) {
        // Read before the switch, because hiding the page that holds the focus would lose this
        // information.
        const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
        if (screen == Screen::ready) {
            m_ready = new ClipboardReadyScreen(m_model, m_services, m_onHide, m_screens);
            m_screens->addWidget(m_ready);
            m_screens->setCurrentWidget(m_ready);
        } else {
            m_screens->setCurrentWidget(screen == Screen::opening ? m_opening : m_unavailable);
        }
        // The ready screen, with its header, list and bindings, lives only while it is shown.
        // It goes from the view at once and from memory later: the change may come from within
        // its own handling.
        if (screen != Screen::ready && m_ready) {
            // removeWidget takes the page off the stack but leaves its parent unchanged, so
            // clearing the parent is what ends the stack's ownership. Resetting m_ready makes the
            // next ready state build a new screen.
            m_screens->removeWidget(m_ready);
            m_ready->detach();
            m_ready->hide();
            m_ready->setParent(nullptr);
            m_ready->deleteLater();
            m_ready = nullptr;
        }
        // Recorded before the held key is replayed, so that handlers reached from there, such as
        // followPresentation, already see the new screen.
        m_screen = screen;
        // With the focus on the view itself, Escape and Return keep reaching keyPressEvent on the
        // two screens handled there.
        if (hadFocus && screen != Screen::ready)
            setFocus();
        if (screen == Screen::ready) {
            // Through the same calls as the ready screen's own keys: a query still in flight is
            // waited for, a secure item asks to be unlocked.
            if (const std::optional<ClipboardItemAction> action = std::exchange(m_keyBeforeReady, std::nullopt)) {
                // The exchange above empties the stored key before acting, so a key runs at most
                // once even if the action changes the lifecycle again. A plain Return was stored
                // as copy, the type-text shortcut as typeText.
                if (*action == ClipboardItemAction::copy)
                    m_model->handleAction(ClipboardItemAction::copy);
                else
                    m_model->performAction(*action, 0, true);
            }
        } else if (screen == Screen::unavailable) {
            // A key meant for a list that failed to open is dropped; otherwise a later successful
            // retry would act on it unexpectedly.
            m_keyBeforeReady.reset();
        }
    }
    const bool confirming = lifecycle.kind == Kind::unavailable && lifecycle.recovery == Recovery::confirming;
    // The guarded pointer tells whether a box is open, so repeated signals do not stack a second
    // one. When the model leaves the confirming state by another route, the box is closed here.
    if (confirming && !m_resetConfirmation)
        showResetConfirmation();
    else if (!confirming && m_resetConfirmation)
        m_resetConfirmation->done(QMessageBox::Cancel);
}

void ClipboardView::showResetConfirmation()
{
    auto *box = new QMessageBox(window());
    m_resetConfirmation = box;
    // The box deletes itself on closing, which also clears m_resetConfirmation and allows the next
    // one to be shown.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(strings::text("Reset history and snippets?"));
    box->setText(strings::text("Reset history and snippets?"));
    box->setInformativeText(strings::text(
        "This saves a copy, then removes all history and snippets from Lumetra and starts fresh.\n\nThe saved "
        "database and managed files require their original encryption key. If the key is missing, the copy cannot "
        "recover your data.\n\nCancelling or failing to save the copy leaves your storage unchanged."));
    QPushButton *cancel = box->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
    QPushButton *choose = box->addButton(strings::text("Choose Folder…"), QMessageBox::DestructiveRole);
    // Cancel answers both Return and Escape, so the reset takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const QPointer<ClipboardView> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, choose](QAbstractButton *button) {
        // The reset starts after this handling returned, as a task of its own.
        if (self && button == choose)
            startJob(self->m_services.lifetime, &saveCopyAndReset, self->m_model);
    });
    // However it closes, the alert's end withdraws the confirmation.
    connect(box, &QMessageBox::finished, this, [self] {
        if (self)
            self->m_model->setResetConfirmation(false);
    });
    box->open();
}

void ClipboardView::followPresentation()
{
    // The box opens only over the ready screen. It closes when the presentation turns to something
    // else, for example after the deletion went through.
    const bool deleting = m_model->coordinator()->presentation().kind == PresentationKind::deleteSnippet;
    if (deleting && !m_deleteConfirmation && m_screen == Screen::ready)
        showDeleteConfirmation();
    else if (!deleting && m_deleteConfirmation)
        m_deleteConfirmation->done(QMessageBox::Cancel);
}

void ClipboardView::showDeleteConfirmation()
{
    // Without a record in the presentation the name is empty and the question still appears. The
    // title is copied, so the text does not depend on the record staying in place.
    const SnippetRecord *snippet = m_model->coordinator()->presentation().get<SnippetRecord>();
    const QString name = snippet ? snippet->title() : QString();
    auto *box = new QMessageBox(window());
    m_deleteConfirmation = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    const QString title = strings::interface("confirmDeleteSnippet");
    box->setWindowTitle(title);
    box->setText(title);
    // The title is free text, so it is set as plain text: markup in a snippet's name is shown
    // literally instead of being rendered.
    ui::setPlainInformativeText(
        box, QStringLiteral("Delete “") + name +
                 QStringLiteral("”? This cannot be undone.\nHistory items and original files will be kept."));
    QPushButton *cancel = box->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box->addButton(strings::interface("Delete Snippet"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const QPointer<ClipboardView> self(this);
    // Qt emits buttonClicked before the box finishes, so the confirmed deletion reaches the model
    // before the handler below clears the pending snippet.
    connect(box, &QMessageBox::buttonClicked, this, [self, remove](QAbstractButton *button) {
        if (self && button == remove)
            self->m_model->handleAction(ClipboardItemAction::confirmDeleteSnippet);
    });
    // Cancel, Escape or closing the window: the pending deletion is dropped (after a deletion there
    // is none left to drop).
    connect(box, &QMessageBox::finished, this, [self] {
        if (self)
            self->m_model->setPendingSnippetDeletion(std::nullopt);
    });
    box->open();
}

void ClipboardView::handleEscape()
{
    // The state is read afresh for each press, so one Escape performs one step: end a reveal,
    // return to history or hide the panel.
    switch (panelEscapeAction(panel::panelKeyState(*m_model, false, {}))) {
    case PanelKeyAction::hide:
        if (m_onHide)
            m_onHide(true);
        break;
    case PanelKeyAction::showHistory:
        m_model->setMode(ClipboardDataSource::history);
        break;
    case PanelKeyAction::endReveal:
        m_model->finishReveal(true);
        break;
    default:
        break;
    }
}

void ClipboardView::keyPressEvent(QKeyEvent *event)
{
    // The ready screen answers its own keys. Escape that reaches the view (on any screen, or left
    // by the ready screen while blocked) is the panel's exit: the same layered answer.
    const int key = event->key();
    const bool plain = panelKeyModifiers(event->modifiers()) == Qt::NoModifier;
    if (key == Qt::Key_Escape && plain) {
        // The event is accepted even when no step applies, so Escape does not travel on to the
        // parent widget.
        handleEscape();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_screen == Screen::opening) {
        // The person acts on the first row before it is shown: the key waits for it.
        const QKeyCombination pressed(panelKeyModifiers(event->modifiers()), Qt::Key_Return);
        // The keypad's Enter was mapped to Return above, so both keys match the type-text
        // shortcut. A later press replaces an earlier one: Return followed by that shortcut leaves
        // typeText waiting.
        if (plain || QKeySequence(pressed) == keySequence(ClipboardItemAction::typeText)) {
            m_keyBeforeReady = plain ? ClipboardItemAction::copy : ClipboardItemAction::typeText;
            event->accept();
            return;
        }
    }
    // Retry is hidden while a folder is being chosen or the reset runs, so the visibility test
    // keeps Return from restarting storage then.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain && m_screen == Screen::unavailable &&
        m_retry->isVisible()) {
        // Retry is the default button.
        m_retry->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClipboardView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A panel closed before storage opened must not carry out the old key once the storage is
    // ready.
    m_keyBeforeReady.reset();
}

// Focus already inside the view is left where it is, and the ready screen is not touched here.
void ClipboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys reach the view only through a focused widget inside it.
    if (m_screen != Screen::ready && !isAncestorOf(QApplication::focusWidget()))
        setFocus();
}

} // namespace lumetra
