#pragma once
// Names the files a clip refers to and warns when one of its files cannot be read: "Linked file ·"
// and the path (or "N linked files", every path in the tooltip), and "Linked file unavailable".
// The status is asked on a worker for the content shown, one load at a time: new content cancels
// the load under way, an answer is kept together with the content it was asked for and shown only
// while that content is still the one shown (the lines of earlier content vanish at once), and it
// is replaced, never cleared. The load runs while the view is shown.
//
// Threading: GUI thread; the status loader runs on the worker pool.
#include "app/tasks/Cancellation.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>
#include <stop_token>

class QLabel;

namespace lumetra {

class WorkerPool;

namespace detail {
class ElidedLabel;
}

class SnippetFileSummary : public QWidget {
    Q_OBJECT
public:
    // Reports where a clip's linked files are and whether any file is unavailable; runs on a worker.
    using StatusLoader = std::function<ClipboardLinkedFileStatus(const ClipboardEntry &, std::stop_token)>;
    // The loader over the output preparation's file checks.
    static StatusLoader outputLoader(ClipboardOutputPreparation preparation);

    SnippetFileSummary(WorkerPool &pool, const CancellationToken &parent, StatusLoader loader,
                       QWidget *parentWidget = nullptr);
    ~SnippetFileSummary() override;

    const std::optional<ClipboardEntryDetails> &content() const { return m_content; }
    void setContent(const ClipboardEntryDetails &content);

    // The status of the content shown: the last answer, when it was asked for this content.
    std::optional<ClipboardLinkedFileStatus> status() const;

    // What the lines show (hidden lines give empty texts).
    QString linkedText() const;
    QString linkedToolTip() const;
    QString warningText() const;

Q_SIGNALS:
    // A status was stored for the content shown.
    void statusLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startLoad();
    void refresh();
    void restyle();
    QCoro::Task<> load(ClipboardEntryDetails content, CancellationToken token);

    WorkerPool &m_pool;
    CancellationSource m_lifetime;
    CancellationSource m_load;
    StatusLoader m_loader;
    std::optional<ClipboardEntryDetails> m_content;
    // The last answer with the content it was asked for.
    std::optional<std::pair<ClipboardEntryDetails, ClipboardLinkedFileStatus>> m_loaded;
    bool m_loading = false;

    QWidget *m_linkedLine = nullptr;
    QLabel *m_linkedIcon = nullptr;
    detail::ElidedLabel *m_linkedLabel = nullptr;
    QWidget *m_warningLine = nullptr;
    QLabel *m_warningIcon = nullptr;
    QLabel *m_warningLabel = nullptr;
};

} // namespace lumetra
