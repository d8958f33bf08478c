/*
 * Takes pictures of the editor's detail column in ten states, all from one model over an in-memory
 * store. EditorSamples first fills the store on a helper thread and keeps the ids and records that
 * the states open. The capture function then loads the model, waits for its first row to open, and
 * runs each state through the same steps: reset the model by the probe, arrange the state, build a
 * new column, wait and save. Since the model is shared, the reset is what keeps one state from
 * leaking into the next.
 */
#include "EditorDetailStates.h"

#include "EditorModelProbe.h"
#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorPreview.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/ItemActions.h"

#include <QColor>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUndoStack>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

using Probe = ClipboardEditorModelProbe;
using screenshots::itemOf;

QByteArray editorSamplePng()
{
    QImage image(QSize(640, 400), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x3d, 0x7e, 0xc9));
    sky.setColorAt(1, QColor(0xf6, 0xc3, 0x8b));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x4a, 0x3a));
    // The centre lies below the 400-pixel image, so only the top of the ellipse shows: it begins
    // at 520 - 240 = 280 and forms a hill along the lower edge.
    painter.drawEllipse(QPoint(200, 520), 360, 240);
    // The painter has to let go of the image before it is encoded.
    painter.end();
    return screenshots::encoded(image);
}

const QByteArray editorSampleRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs26{\\b Hello} and thanks for "
                                 "reaching out!\\par\\par We received your {\\i request} and will reply within "
                                 "{\\b two working days}.\\par\\par Kind regards,\\par Alex\\par}");

// The folder must stay the first member: the defaults take their path from it during construction,
// and in reverse order it is removed only after the history and the defaults are destroyed.
struct EditorSamples {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<ClipboardHistory> history;
    QUuid rich;
    QUuid locked;
    QUuid plain;
    ClipboardRecord image;
    ClipboardRecord twoItems;
    ClipboardRecord note;

    EditorSamples()
    {
        ClipboardHistory::Options options = screenshots::historyOptions(folder);
        // Authentication is replaced by a function that returns at once, so opening the locked
        // snippet does not wait for a person.
        options.authenticateItem = [](std::stop_token) {};
        options.clock = std::make_shared<screenshots::SteppingClock>();
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        // The store refuses the GUI thread.
        std::thread filler([this] {
            // The store is prepared before the first entry goes in, with a wait of zero.
            history->prepare(std::chrono::nanoseconds::zero());
            int added = 0;
            // Numbers the history entries in the order they are added, so the image, the two texts
            // and the note get sampleID(1), sampleID(2) and sampleID(3).
            const auto add = [&](const QList<ClipboardItem> &items) {
                return history->addHistoryEntry(screenshots::sampleID(++added), items, std::nullopt, false);
            };
            image = add({itemOf(QStringLiteral("public.png"), editorSamplePng())});
            twoItems = add({ClipboardItem::fromText(QStringLiteral("ssh deploy@build-01.example.net")),
                            ClipboardItem::fromText(QStringLiteral("cd /srv/releases && ./publish --final"))});
            note = add({ClipboardItem::fromText(
                QStringLiteral("Meeting moved to Thursday, 10:30. Room 4B on the second floor."))});
            rich = history
                       ->saveSnippet(std::nullopt, QStringLiteral("Support reply"),
                                     {itemOf(QStringLiteral("public.rtf"), editorSampleRtf)}, std::nullopt, false, {})
                       .id();
            locked = history
                         ->saveSnippet(std::nullopt, QStringLiteral("Server password"),
                                       {ClipboardItem::fromText(QStringLiteral("correct horse battery staple"))},
                                       std::nullopt, true, {})
                         .id();
            plain = history
                        ->saveSnippet(std::nullopt, QStringLiteral("Release checklist"),
                                      {ClipboardItem::fromText(QStringLiteral("1. Tag\n2. Build\n3. Publish"))},
                                      std::nullopt, false, {})
                        .id();
        });
        // The thread writes straight into the members through this. Joining here means that they
        // are all filled, and no longer written to, once the constructor returns.
        filler.join();
    }
};

} // namespace

// Must run on the GUI thread with an application object, as it creates widgets and turns the event
// loop. The local objects are declared in order of dependence: the model uses the shortcuts, the
// actions and the samples, and is destroyed before them.
bool captureEditorDetailStates(WorkerPools &pools, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                               const std::function<QString(const char *)> &file)
{
    EditorSamples samples;
    test::ItemActions actions(samples.history, pools, telemetry);
    SnippetShortcuts shortcuts(&actions.library, samples.history, &hotKeys, &pools.data);
    ClipboardEditorModel model(actions.handler, samples.history, actions.library, actions.session, pools, telemetry,
                               &shortcuts);
    QUndoStack undoStack;
    QCoro::waitFor(model.reloadItems(true, {}));
    // The reload opens the first row; the states are arranged once that opening has ended, so that it
    // cannot put its draft into one of them.
    QDeadlineTimer opened(10000);
    // Turns the event loop in slices of up to 20 ms until a draft exists and the selection is
    // idle, for at most 10 seconds. Checking the phase alone would not do, since it can be idle
    // before any row has been opened.
    while ((!model.draft() || model.selectionPhase() != ClipboardEditorModel::SelectionPhase::idle) &&
           !opened.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (opened.hasExpired())
        std::printf("the editor's first row did not open in time\n");

    bool all = true;
    // Takes one picture. The order matters: the reset clears what the last state left, the setup
    // arranges the model, and only then is the column built, so it starts out from the finished
    // state. A state that does not get ready is reported and counted as failed, and the next one
    // still runs.
    const auto shot = [&](const char *state, const std::function<void()> &setup,
                          const std::function<bool(ClipboardEditorDetailColumn *)> &ready = {}) {
        Probe::reset(model);
        setup();
        auto *column = new ClipboardEditorDetailColumn(model, &undoStack);
        column->resize(620, 700);
        // Waits for the selection to leave its loading phase and then for the extra condition, if
        // one was given. The "opening" state still gets through, because it sets the model's
        // loading flag and leaves the selection phase as the reset put it.
        const bool shown = screenshots::shownUntil(column, [&] {
            return model.selectionPhase() != ClipboardEditorModel::SelectionPhase::loading && (!ready || ready(column));
        });
        if (!shown)
            std::printf("FAILED %s: the view did not get ready\n", qPrintable(file(state)));
        all &= shown && screenshots::saved(column, file(state));
        column->close();
        delete column;
    };
    // Returns a setup step that holds its own copy of the destination, since the argument is a
    // temporary that is gone by the time the step runs.
    const auto open = [&](ClipboardEditorDestination destination) {
        return [&model, destination] { model.apply(destination); };
    };

    shot("editor-detail-empty", [] {});
    shot("editor-detail-rich-snippet", open(ClipboardEditorDestination::snippetOf(samples.rich, std::nullopt)));
    shot("editor-detail-locked-snippet", open(ClipboardEditorDestination::snippetOf(samples.locked, std::nullopt)));
    // The image needs a further condition: the selection can be done while the embedded preview is
    // still working on the file. The picture waits until that preview shows an image and is
    // settled.
    shot("editor-detail-history-image", open(ClipboardEditorDestination::historyRecord(samples.image)),
         [](ClipboardEditorDetailColumn *column) {
             const ClipboardEditorPreview *preview = column->form()->preview();
             return preview->showsFile() && preview->quickLook()->shown() == EmbeddedQuickLookPreview::Shown::image &&
                    preview->quickLook()->isSettled();
         });
    shot("editor-detail-new-snippet-seeded", open(ClipboardEditorDestination::saveHistoryAsSnippet(samples.note)));
    shot("editor-detail-two-items", open(ClipboardEditorDestination::historyRecord(samples.twoItems)));
    shot("editor-detail-error-line", [&] {
        model.apply(ClipboardEditorDestination::snippetOf(samples.plain, std::nullopt));
        // The error is set only once the selection is idle, so that it lands on the opened form
        // and not in the middle of the opening. WaitForMoreEvents sleeps between events instead of
        // spinning.
        while (model.selectionPhase() != ClipboardEditorModel::SelectionPhase::idle)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Probe::setOperationError(
            model, QStringLiteral("Your changes couldn’t be saved. Your draft is still here. Try again."));
    });
    // The ids are put into the model directly after the reset, so three rows count as selected
    // while there is no draft.
    shot("editor-detail-several-selected", [&] {
        Probe::setSelectedIDs(model, {samples.rich, samples.locked, samples.plain});
    });
    shot("editor-detail-opening", [&] { Probe::setLoading(model, true); });
    // Uses the same error setter as the error line above, but without applying a destination
    // first. With no draft open, the message stands for the whole column instead of a line in the
    // form.
    shot("editor-detail-unavailable",
         [&] { Probe::setOperationError(model, QStringLiteral("Items couldn’t be loaded. Try again.")); });
    Probe::reset(model);
    return all;
}

} // namespace lumetra
