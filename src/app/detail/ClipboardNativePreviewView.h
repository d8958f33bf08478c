#pragma once
// The preview of a file or data item: the file is prepared on the pool (a stored copy decrypted, a
// linked file found, bytes written to a temporary file) and shown in the embedded file preview. A
// progress indicator shows meanwhile, "No Preview" when the file cannot be prepared.
//
// One load at a time, keyed by the preview: a new preview cancels the load under way and starts its
// own; a load runs while the view is shown (hiding cancels it, showing starts it again when the
// preview has no outcome yet). An outcome is kept together with the preview it was loaded for and
// shown only while that preview is still the one set, so a file prepared for another preview is
// never shown; an outcome that arrives after its load was cancelled is dropped, and its file is
// released at once.
//
// The prepared file is held by the kept outcome and, while it shows it, by the embedded preview;
// the next load (or the view's end) lets go of both, and the prepared-file cache then removes a
// temporary copy nobody else holds.
//
// Threading: GUI thread only; files are prepared on the services' pool.
#include "app/detail/ClipboardDetailServices.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardPreview.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class QProgressBar;
class QStackedWidget;

namespace lumetra {

class ClipboardPreparedFile;
class EmbeddedQuickLookPreview;

namespace panel {
class EmptyStateWidget;
}

class ClipboardNativePreviewView : public QWidget {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ready, loading, failed };
        Kind kind = Kind::loading;
        std::shared_ptr<ClipboardPreparedFile> file; // present when ready
    };

    ClipboardNativePreviewView(const ClipboardDetailServices &services, ClipboardItemPreview preview,
                               QWidget *parent = nullptr);
    ~ClipboardNativePreviewView() override;

    const ClipboardItemPreview &preview() const { return m_preview; }
    // Shows another item; an equal preview changes nothing.
    void setPreview(ClipboardItemPreview preview);

    // The outcome for the preview set: the kept one when it belongs to it, else loading.
    State currentState() const;
    bool isLoading() const { return m_loading; }
    // The views, for tests and screenshots.
    EmbeddedQuickLookPreview *quickLook() const { return m_quickLook; }
    QWidget *shownWidget() const;

    QSize sizeHint() const override { return {480, 360}; }

Q_SIGNALS:
    // The current state changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoad();
    void cancelLoad();
    void present();
    QCoro::Task<> load(ClipboardItemPreview preview, CancellationToken token);

    ClipboardDetailServices m_services;
    CancellationSource m_lifetime;
    CancellationSource m_load;
    bool m_loading = false;
    ClipboardItemPreview m_preview;
    // The outcome of the last load with the preview it belongs to.
    std::optional<std::pair<ClipboardItemPreview, State>> m_loaded;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_progressPage = nullptr;
    QProgressBar *m_progress = nullptr;
    panel::EmptyStateWidget *m_failed = nullptr;
    EmbeddedQuickLookPreview *m_quickLook = nullptr;
};

} // namespace lumetra
