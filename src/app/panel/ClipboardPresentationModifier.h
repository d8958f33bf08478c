#pragma once
// Shows the clipboard model's one presentation on a host widget (the clipboard view): the share
// menu at the host's bottom-trailing corner, the Quick Look window, the save dialog of "Save to
// File…" and the error alert. Each follows the coordinator's presentation and ends it only through
// the model's bindings, which ignore a write for another kind, so a stale dialog never ends a newer
// presentation. The info popover and the snippet deletion's confirmation are the clipboard view's.
//
// Quick Look shows while the model's Quick Look URL is present; the person closing the window sets
// the URL to nothing, and the modifier, seeing the URL go from a value to nothing, finishes the
// Quick Look (the Reveal that opened it ends and the panel comes back).
//
// Saving: the dialog offers the export's one type and proposes its file name (last path component
// only); the bytes are written after the dialog, through a QSaveFile on a worker, so a write can
// still fail: that shows the alert with the failure's sentence and records the export as failed.
// A written file records success and hides the panel; cancelling records cancelled and hides it.
//
// Threading: GUI thread only; the file is written on the data pool.
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QMenu> // the share picker hands out its menu through a QPointer
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace lumetra {

class AppTelemetry;
class ClipboardModel;
class ClipboardQuickLookWindow;
struct WorkerPools;

class ClipboardPresentationModifier : public QObject {
    Q_OBJECT

public:
    // Hides the panel; the flag says whether its query is cleared (the modifier passes false).
    using Hide = std::function<void(bool clearQuery)>;
    // Shows the configured save dialog and answers the chosen path, or nothing when it was
    // cancelled. The default opens the dialog and waits for it; tests answer it themselves.
    using AnswerSaveDialog = std::function<QCoro::Task<std::optional<QString>>(QFileDialog *dialog)>;

    // `host`, `model`, `pools` and `telemetry` must outlive the modifier, which is a child of
    // `host`. Work is cancelled with `lifetime` and when the modifier goes. Shows what is presented
    // already.
    ClipboardPresentationModifier(QWidget *host, ClipboardModel *model, Hide onHide,
                                  ClipboardSharePicker::Services shareServices, WorkerPools &pools,
                                  AppTelemetry &telemetry, const CancellationToken &lifetime);
    // Closes what it shows without touching the presentation.
    ~ClipboardPresentationModifier() override;

    void setAnswerSaveDialog(AnswerSaveDialog answer) { m_answerSaveDialog = std::move(answer); }

    // The save dialog for an export: window-modal on the host's window, saving, the export's type
    // as the only filter, its file name's last component proposed.
    QFileDialog *makeSaveDialog(const ClipboardExport &file) const;

    // What is shown now, or none.
    ClipboardSharePicker *sharePicker() const { return m_sharePicker; }
    ClipboardQuickLookWindow *quickLookWindow() const;
    QFileDialog *saveDialog() const;
    QMessageBox *alert() const;

private:
    void update();
    void updateQuickLook();
    void updateExport();
    void updateAlert();
    void closeAlert();
    QCoro::Task<> save(ClipboardExport file, qint64 generation, CancellationToken token);

    QWidget *const m_host;
    ClipboardModel *const m_model;
    const Hide m_onHide;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    CancellationSource m_lifetime;
    AnswerSaveDialog m_answerSaveDialog;
    ClipboardSharePicker *m_sharePicker;
    QPointer<ClipboardQuickLookWindow> m_quickLook;
    // The Quick Look URL last seen, for its change observer.
    std::optional<QUrl> m_quickLookURL;
    QPointer<QFileDialog> m_saveDialog;
    // Whether the exporting presentation is being shown, and a count that moves on when it starts
    // or ends: a save that finds it moved on drops its answer.
    bool m_exporting = false;
    qint64 m_exportGeneration = 0;
    QPointer<QMessageBox> m_alert;
};

} // namespace lumetra
