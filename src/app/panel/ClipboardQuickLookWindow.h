#pragma once
// The Quick Look window: a top-level window of ours, titled with the previewed file's name, that
// shows one file in an EmbeddedQuickLookPreview. The person closing it (its close button, the
// window manager) is announced by `closed`; the owner taking it down with `dismiss` is not.
//
// Threading: GUI thread only; the preview decodes on the given worker pool.
#include "app/tasks/Cancellation.h"

#include <QWidget>
#include <memory>

namespace lumetra {

class ClipboardPreparedFile;
class EmbeddedQuickLookPreview;
class WorkerPool;

class ClipboardQuickLookWindow : public QWidget {
    Q_OBJECT

public:
    ClipboardQuickLookWindow(WorkerPool &pool, const CancellationToken &lifetime, QWidget *parent = nullptr);

    // Shows `file` (the preview changes only when its URL does) and titles the window after it.
    void setFile(std::shared_ptr<ClipboardPreparedFile> file);
    // Closes the window and lets the file go, without announcing it.
    void dismiss();

    EmbeddedQuickLookPreview *preview() const { return m_preview; }

    // The name a file's window is titled with: the last component of its path.
    static QString titleFor(const QUrl &url);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    EmbeddedQuickLookPreview *m_preview;
    bool m_dismissing = false;
};

} // namespace lumetra
