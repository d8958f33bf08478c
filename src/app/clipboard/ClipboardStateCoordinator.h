#pragma once
// The clipboard panel's single-job gate: what the panel is doing (the phase), which modal
// presentation is up, and at most one job. Running a job cancels the one before it, and a job
// that was superseded (by a run or a reset, counted by the revision) never changes its successor's
// state at its end. Whether the panel is busy follows from the presentation, then the phase.
//
// Threading: GUI thread only; the jobs run there too and interleave with other work only where
// they wait.
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardShareItem.h"
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardItemAction.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lumetra {

class ClipboardPreparedFile;

class ClipboardStateCoordinator : public QObject {
    Q_OBJECT

public:
    // What the panel is doing: running an item action, or one of the other cases. Compared case by
    // case, and for `performing` action by action.
    struct Phase {
        enum class Kind { performing, idle, loading, authenticating, authenticatingInline };
        Kind kind = Kind::idle;
        // The action being run; meaningful only for `performing`.
        ClipboardItemAction action = ClipboardItemAction::copy;

        static Phase performing(ClipboardItemAction action) { return {Kind::performing, action}; }
        static Phase of(Kind kind) { return {kind, ClipboardItemAction::copy}; }
        // Whether an item's authentication runs, behind a prompt or inline.
        bool isAuthenticating() const { return kind == Kind::authenticating || kind == Kind::authenticatingInline; }
        bool operator==(const Phase &other) const
        {
            return kind == other.kind && (kind != Kind::performing || action == other.action);
        }
    };

    // The one modal presentation on screen, with what it shows. Made through the named
    // constructors, which keep `kind` and `payload` together. Without equality: every write
    // notifies.
    struct Presentation {
        enum class Kind { info, sharing, exporting, reveal, quickLook, deleteSnippet, error, none };
        // The text in large type; the target is the entry that Return copies.
        struct Reveal {
            QString text;
            std::optional<ClipboardActionTarget> target;
        };
        // The preview of a prepared file, held while it is shown; the URL is gone once the preview
        // was closed.
        struct QuickLook {
            std::optional<QUrl> url;
            std::shared_ptr<ClipboardPreparedFile> file;
        };
        // The payload of each kind, in the order of the kinds; `error` carries its sentence.
        using Payload = std::variant<ClipboardEntryDetails, ClipboardSharing, ClipboardExport, Reveal, QuickLook,
                                     SnippetRecord, QString, std::monostate>;

        Kind kind = Kind::none;
        Payload payload = std::monostate();

        static Presentation none() { return {}; }
        static Presentation info(ClipboardEntryDetails details) { return {Kind::info, std::move(details)}; }
        static Presentation sharing(ClipboardSharing sharing) { return {Kind::sharing, std::move(sharing)}; }
        static Presentation exporting(ClipboardExport file) { return {Kind::exporting, std::move(file)}; }
        static Presentation reveal(QString text, std::optional<ClipboardActionTarget> target)
        {
            return {Kind::reveal, Reveal{std::move(text), std::move(target)}};
        }
        static Presentation quickLook(std::optional<QUrl> url, std::shared_ptr<ClipboardPreparedFile> file)
        {
            return {Kind::quickLook, QuickLook{std::move(url), std::move(file)}};
        }
        static Presentation deleteSnippet(SnippetRecord snippet) { return {Kind::deleteSnippet, std::move(snippet)}; }
        static Presentation error(QString message) { return {Kind::error, std::move(message)}; }

        // The payload of the current kind; none for another kind.
        template <typename T> const T *get() const { return std::get_if<T>(&payload); }
        // The sentence of an error; empty for every other kind.
        QString message() const { return kind == Kind::error ? *get<QString>() : QString(); }
    };

    // The work of a job: runs on the GUI thread, cannot fail, and is given the job's token, which
    // run and reset cancel. It tests the token and skips its own changes of phase and presentation
    // once cancelled.
    using Operation = std::function<QCoro::Task<>(CancellationToken)>;

    // Idle, nothing presented, no job, revision 0.
    explicit ClipboardStateCoordinator(QObject *parent = nullptr);
    // Cancels the running job.
    ~ClipboardStateCoordinator() override;

    const Phase &phase() const { return m_phase; }
    // Notifies only when the phase changes.
    void setPhase(const Phase &phase);
    const Presentation &presentation() const { return m_presentation; }
    // Every write notifies.
    void setPresentation(Presentation presentation);
    // The number of resets so far; it only grows.
    qint64 revision() const { return m_revision; }
    // Whether a job is held: from its run until it ends as the current job, or the next reset.
    bool hasTask() const { return m_task.has_value(); }
    // Whether the job held now was cancelled; false without one.
    bool isTaskCancelled() const { return m_task && m_task->isCancelled(); }

    // Counts a reset, cancels the running job and returns to idle; the presentation stays.
    void reset();
    // Resets, enters `phase` and starts `operation` as the new job on the next turn of the event
    // loop; returns at once. A job cancelled before it started skips its operation. At its end,
    // while no reset came in between, the phase returns to idle and the job is let go.
    void run(const Phase &phase, Operation operation);
    // Whether the panel must refuse new work: while anything is presented, and while a job
    // authenticates or performs an action that puts up a window of its own or changes the entry
    // ("share", "toggleProtection", "convertToPlainText", "revertToRichText", "reveal", "copyPath",
    // "openURL", "showInFinder"). Reads the phase only when nothing is presented.
    bool isBusy() const;

Q_SIGNALS:
    void phaseChanged();
    void presentationChanged();

private:
    static QCoro::Task<> runJob(QPointer<ClipboardStateCoordinator> coordinator, qint64 revision, Operation operation,
                                CancellationToken token);

    Phase m_phase;
    Presentation m_presentation;
    std::optional<Job<void>> m_task;
    qint64 m_revision = 0;
    // Cancels the running job when the coordinator goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
