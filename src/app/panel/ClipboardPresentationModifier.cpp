/*
 * Brings the windows on screen in line with the model each time the coordinator's presentation
 * changes, and once at construction for what stands already. What the person answers goes back
 * through the model's setters, which can change the presentation and re-enter the same update
 * while an outer call is still running, so members are cleared or stored before the call that may
 * come back. Saving is the one path that waits: a coroutine takes the dialog's answer, writes on a
 * worker, and compares its generation with the current one after each wait before it touches the
 * model.
 */
#include "app/panel/ClipboardPresentationModifier.h"

#include "app/access/ErrorSentence.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardQuickLookWindow.h"
#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PlainText.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/support/SignalWait.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra {

namespace {

using Presentation = ClipboardStateCoordinator::Presentation;
using Operation = TelemetryEvent::Operation;
using Outcome = TelemetryEvent::Outcome;

// Opens the dialog without a nested event loop and suspends until it finishes. A rejection, a
// dialog deleted during the wait and an empty selection all give nothing, so the caller has a
// single case for "no path".
QCoro::Task<std::optional<QString>> openSaveDialog(QFileDialog *dialog)
{
    const QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const std::optional<int> result = co_await waitForSignal(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return guard->selectedFiles().constFirst();
}

} // namespace

ClipboardPresentationModifier::ClipboardPresentationModifier(QWidget *host, ClipboardModel *model, Hide onHide,
                                                             ClipboardSharePicker::Services shareServices,
                                                             WorkerPools &pools, AppTelemetry &telemetry,
                                                             const CancellationToken &lifetime)
    : QObject(host), m_host(host), m_model(model), m_onHide(std::move(onHide)), m_pools(pools), m_telemetry(telemetry),
      m_lifetime(lifetime), m_answerSaveDialog(&openSaveDialog)
{
    ClipboardSharePicker::Binding sharing{
        [model] { return model->sharingItems(); },
        [model](std::optional<ClipboardSharing> items) { model->setSharingItems(items); }};
    // The picker gets a token of the modifier's own source, so the cancel in the destructor
    // reaches its work as well as the end of the outer lifetime.
    m_sharePicker =
        new ClipboardSharePicker(host, std::move(sharing), std::move(shareServices), pools, m_lifetime.token(), this);
    // A share entry that failed is told like any failed action.
    connect(m_sharePicker, &ClipboardSharePicker::entryFailed, this,
            [model](const QString &sentence) { model->setErrorMessage(sentence); });
    // The change observer of the Quick Look URL does not run for the value found at the start.
    m_quickLookURL = model->quickLookURL();
    connect(model->coordinator(), &ClipboardStateCoordinator::presentationChanged, this,
            &ClipboardPresentationModifier::update);
    // The signal reports changes only, so a presentation that stands already is picked up by one
    // call by hand.
    update();
}

ClipboardPresentationModifier::~ClipboardPresentationModifier()
{
    // Cancelled and moved on before the dialog is rejected: the rejection emits `finished`, which
    // can resume a waiting `save`, and that must find its token cancelled instead of recording a
    // cancelled export.
    m_lifetime.cancel();
    ++m_exportGeneration;
    if (m_saveDialog) {
        m_saveDialog->reject();
        delete m_saveDialog.data();
    }
    closeAlert();
    // Deleted rather than closed, so its `closeEvent` does not run and no `closed` signal sets the
    // model's URL to nothing.
    delete m_quickLook.data();
}

ClipboardQuickLookWindow *ClipboardPresentationModifier::quickLookWindow() const
{
    return m_quickLook;
}

QFileDialog *ClipboardPresentationModifier::saveDialog() const
{
    return m_saveDialog;
}

QMessageBox *ClipboardPresentationModifier::alert() const
{
    return m_alert;
}

QFileDialog *ClipboardPresentationModifier::makeSaveDialog(const ClipboardExport &file) const
{
    QWidget *window = m_host->window();
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    // The desktop's chooser where the platform offers one (the portal, GTK, KDE), else Qt's own.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Names only: the detail columns are too narrow for their sizes and dates at the dialog's size.
    dialog->setViewMode(QFileDialog::List);
    if (file.contentType.isValid()) {
        dialog->setNameFilter(file.contentType.filterString());
        // The suffix is added to a typed name that has none: with "txt" as the preferred suffix,
        // "note" is answered as "note.txt".
        dialog->setDefaultSuffix(file.contentType.preferredSuffix());
    }
    // A proposed name never chooses the folder.
    const QString name = QFileInfo(file.filename).fileName();
    // "../other/a.txt" proposes "a.txt"; a name that ends in a slash has an empty last component,
    // and then nothing is proposed.
    if (!name.isEmpty())
        dialog->selectFile(name);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

void ClipboardPresentationModifier::update()
{
    // The share menu opens at the host's bottom-trailing corner.
    const int trailing = m_host->layoutDirection() == Qt::RightToLeft ? 0 : std::max(0, m_host->width() - 1);
    // Widget coordinates end at size minus one: a host of 400 by 300 gives (399, 299), or (0, 299)
    // from right to left. The lower bound keeps a host without a size at 0 instead of -1.
    m_sharePicker->setAnchor(QPoint(trailing, std::max(0, m_host->height() - 1)));
    m_sharePicker->update();
    updateQuickLook();
    updateExport();
    updateAlert();

    // The person closed Quick Look: the URL went from a value to nothing.
    const std::optional<QUrl> url = m_model->quickLookURL();
    const bool closed = m_quickLookURL && !url;
    // Stored before `finishQuickLook`, which can change the presentation and lead back here; the
    // nested run must not see the same change from value to nothing again.
    m_quickLookURL = url;
    if (closed)
        m_model->finishQuickLook();
}

void ClipboardPresentationModifier::updateQuickLook()
{
    const std::optional<QUrl> url = m_model->quickLookURL();
    if (!url) {
        if (ClipboardQuickLookWindow *window = m_quickLook) {
            // Let go before the dismissal, so a nested update finds no window to take down. The
            // deletion waits for the event loop because this can run inside the window's own
            // `closeEvent`, through its `closed` signal.
            m_quickLook = nullptr;
            window->dismiss();
            window->deleteLater();
        }
        return;
    }
    const auto *quickLook = m_model->coordinator()->presentation().get<Presentation::QuickLook>();
    // The presentation's prepared file is shared with the window while its URL is the one the
    // model names; for another URL a file object is made from the URL itself.
    std::shared_ptr<ClipboardPreparedFile> file =
        quickLook->file && quickLook->file->url() == *url ? quickLook->file : ClipboardPreparedFile::inPlace(*url);
    if (!m_quickLook) {
        m_quickLook = new ClipboardQuickLookWindow(m_pools.data, m_lifetime.token());
        connect(m_quickLook, &ClipboardQuickLookWindow::closed, this,
                [model = m_model] { model->setQuickLookURL(std::nullopt); });
        // Shown first, so that the preview loads at the size the window gives it.
        m_quickLook->show();
        m_quickLook->setFile(std::move(file));
        return;
    }
    m_quickLook->setFile(std::move(file));
}

void ClipboardPresentationModifier::updateExport()
{
    const bool exporting = m_model->isExporting();
    // Changes of the other presentations come through here too; only the start and the end of an
    // export count.
    if (exporting == m_exporting)
        return;
    m_exporting = exporting;
    // Moved on at both ends: a first export starts at 1 and its `save` carries 1; when the export
    // ends the count is 2, so a late answer carrying 1 is dropped.
    ++m_exportGeneration;
    if (exporting) {
        // Copied, because the coroutine can outlive the presentation that holds the export.
        const ClipboardExport file = *m_model->coordinator()->presentation().get<ClipboardExport>();
        startJob(m_lifetime.token(), &ClipboardPresentationModifier::save, this, file, m_exportGeneration);
    } else if (m_saveDialog) {
        // The presentation ended without the dialog: its answer is dropped.
        m_saveDialog->reject();
    }
}

// Asks for a path, writes the file, then reports one of three outcomes. The modifier, its lifetime
// or the export can end during either wait, so all three are checked after each, the pointer to
// the modifier first because the generation is its member.
QCoro::Task<> ClipboardPresentationModifier::save(ClipboardExport file, qint64 generation, CancellationToken token)
{
    // The export may have ended between the start of the job and its first step; then no dialog is
    // made.
    if (generation != m_exportGeneration || token.isCancelled())
        co_return;
    const QPointer<ClipboardPresentationModifier> self(this);
    const QPointer<QFileDialog> dialog = makeSaveDialog(file);
    m_saveDialog = dialog;
    QCoro::Task<std::optional<QString>> answered = m_answerSaveDialog(dialog.data());
    const std::optional<QString> path = co_await answered;
    // Released before the checks below, so a dropped answer still gets rid of its dialog.
    if (dialog)
        dialog->deleteLater();
    if (!self || token.isCancelled() || generation != m_exportGeneration)
        co_return;

    std::optional<QString> failure;
    if (path) {
        const QString target = *path;
        // Runs on a worker, so it holds copies of the export and the path and touches nothing of
        // the modifier. It ignores the stop token: a write that has begun runs to its end.
        const auto write = [file, target](std::stop_token) { file.document.write(target); };
        std::exception_ptr error;
        try {
            co_await runBlocking(m_pools.data, token, write);
        } catch (...) {
            // Kept past the handler, so that success and failure go through the same checks before
            // anything is told.
            error = std::current_exception();
        }
        if (!self || token.isCancelled() || generation != m_exportGeneration)
            co_return;
        if (error) {
            failure = errorSentence(error);
            if (!failure)
                co_return;
        }
    }
    // The export ends before an error is set, since the coordinator holds one presentation at a
    // time. This can bring `updateExport` round and move the generation on, so no generation check
    // may follow it.
    m_model->setExporting(false);
    if (!path) {
        m_telemetry.record(TelemetryEvent::operation(Operation::export_, Outcome::cancelled));
        m_onHide(false);
    } else if (failure) {
        // The panel is not hidden here, unlike in the other two outcomes: the alert is modal to
        // its window.
        m_telemetry.record(TelemetryEvent::operation(Operation::export_, Outcome::failed));
        m_model->setErrorMessage(failure);
    } else {
        m_telemetry.record(TelemetryEvent::operation(Operation::export_, Outcome::succeeded));
        m_onHide(false);
    }
}

void ClipboardPresentationModifier::updateAlert()
{
    const std::optional<QString> message = m_model->errorMessage();
    if (!message) {
        closeAlert();
        return;
    }
    // A newer error replaces the sentence of the alert shown.
    if (m_alert) {
        ui::setPlainInformativeText(m_alert, *message);
        return;
    }
    const QString title = strings::text("Couldn’t Complete the Action");
    auto *alert = new QMessageBox(QMessageBox::Warning, title, *message, QMessageBox::NoButton, m_host->window());
    alert->setObjectName(QStringLiteral("presentationAlert"));
    // The message box shows its title inside the box as well: window managers may not.
    alert->setText(title);
    ui::setPlainInformativeText(alert, *message);
    // As the escape button it also answers the Escape key and the title bar's close button.
    alert->setEscapeButton(alert->addButton(strings::text("OK"), QMessageBox::RejectRole));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // However the alert goes, the error goes with it.
    connect(alert, &QMessageBox::finished, this, [this] {
        // Cleared before the model is told, so that the update this causes finds no alert to close
        // a second time.
        m_alert = nullptr;
        m_model->setErrorMessage(std::nullopt);
    });
    m_alert = alert;
    alert->open();
}

void ClipboardPresentationModifier::closeAlert()
{
    if (QMessageBox *alert = m_alert) {
        m_alert = nullptr;
        // Without the handler of `finished`, closing the alert leaves the model's error as it is;
        // this matters in the destructor, which must not end a presentation.
        alert->disconnect(this);
        alert->close();
    }
}

} // namespace lumetra
