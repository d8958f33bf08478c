/*
 * Builds shortcut rows over a library holding one stored snippet, puts each in a window of its own
 * and saves its picture. The rows share that library and the caller's hot key registry, so the
 * library has to be loaded before the last picture provokes a conflict with the stored snippet.
 * The plain states go through one helper, while the open picker and the refusal drive the row's
 * own controls first. A picture that fails does not stop the ones after it.
 */
#include "SnippetShortcutRows.h"

#include "ScreenshotFixtures.h"

#include "app/access/SnippetLibrary.h"
#include "app/snippets/SnippetShortcutEditor.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/ShortcutRecorder.h"
#include "core/model/ClipboardEntry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <cstdio>

namespace lumetra {

namespace {

// Shared by the stored snippet and by the combination of the filled rows: 4096 | 2048 = 6144.
constexpr qint64 kCtrlAlt = 4096 | 2048;
constexpr qint64 kKeyK = 40;

// One stored snippet, "Signature", holding Ctrl+Alt+K.
QCoro::Task<QList<ClipboardListItem>> loadSignature(CancellationToken)
{
    // Its combination has to match the key press sent for the refusal picture, or no alert comes
    // up there.
    SnippetRecord snippet;
    snippet.record.id = screenshots::sampleID(1);
    snippet.record.title = QStringLiteral("Signature");
    snippet.shortcut = SnippetShortcut{kKeyK, kCtrlAlt, SnippetShortcut::Action::copy};
    co_return QList<ClipboardListItem>{{ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt}};
}

// The row on a form-sized window.
QWidget *hostOf(SnippetShortcutEditor *row)
{
    // The host becomes the row's parent, so deleting the host deletes the row too.
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(row);
    host->setFixedWidth(460);
    row->setParent(host);
    return host;
}

bool captureRow(SnippetShortcutEditor *row, const QString &path)
{
    // Takes over the row: it is gone on return, whether or not the picture was written.
    QWidget *host = hostOf(row);
    const bool ok = screenshots::shownUntil(host, {}) && screenshots::saved(host, path);
    delete host;
    return ok;
}

} // namespace

bool captureSnippetShortcutRows(GlobalHotKeyRegistry &hotKeys, const std::function<QString(const char *)> &file)
{
    SnippetLibrary library(nullptr, loadSignature);
    // Waits for the load to finish, so that "Signature" is in the library before a row is made.
    QCoro::waitFor(library.reload({}));
    SnippetShortcuts shortcuts(&library, nullptr);
    const auto makeRow = [&](std::optional<HotKeyCombination> combination, SnippetShortcut::Action action,
                             bool canType) {
        auto *row = new SnippetShortcutEditor(hotKeys, shortcuts);
        row->setCanTypeContent(canType);
        row->setCombination(combination);
        row->setAction(action);
        return row;
    };
    const HotKeyCombination controlAltL{37, kCtrlAlt};
    bool ok =
        captureRow(makeRow(std::nullopt, SnippetShortcut::Action::copy, true), file("snippet-shortcut-row-empty"));
    // `&=` on bools evaluates its right side even after a failure, so the remaining pictures are
    // still taken.
    ok &= captureRow(makeRow(controlAltL, SnippetShortcut::Action::copy, true), file("snippet-shortcut-row-copy"));
    ok &= captureRow(makeRow(controlAltL, SnippetShortcut::Action::typeText, true),
                     file("snippet-shortcut-row-type-text"));

    // The picker open for an image: "Type Text" listed, not choosable.
    {
        SnippetShortcutEditor *row = makeRow(controlAltL, SnippetShortcut::Action::copy, false);
        QWidget *host = hostOf(row);
        host->setFixedHeight(140);
        bool shown = screenshots::shownUntil(host, {});
        row->actionPicker()->showPopup();
        QWidget *popup = row->actionPicker()->view()->window();
        // The list opens in a top-level window of its own, so waiting for the host alone would not
        // cover it.
        shown = shown && screenshots::shownUntil(popup, [popup] { return popup->isVisible(); });
        if (shown) {
            // The row and the open list in one picture.
            screenshots::checkLegibility(host, file("snippet-shortcut-row-type-text-disabled"));
            screenshots::checkLegibility(popup, file("snippet-shortcut-row-type-text-disabled"));
            QPixmap picture = screenshots::grabSettled(host);
            {
                // The painter's scope ends before the save, because a pixmap should not be read
                // while it is painted on.
                QPainter painter(&picture);
                // Goes through screen coordinates: a list at (130, 250) over a host at (100, 200)
                // lands at (30, 50) in the picture. What falls outside the host is cut off.
                painter.drawPixmap(host->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))),
                                   screenshots::grabSettled(popup));
            }
            const QString path = file("snippet-shortcut-row-type-text-disabled");
            shown = picture.save(path);
            std::printf("%s %s\n", shown ? "wrote" : "FAILED", qPrintable(path));
        }
        row->actionPicker()->hidePopup();
        delete host;
        ok &= shown;
    }

    // A new snippet recording the combination "Signature" holds.
    {
        SnippetShortcutEditor *row = makeRow(std::nullopt, SnippetShortcut::Action::copy, true);
        QWidget *host = hostOf(row);
        host->setFixedHeight(240);
        bool shown = screenshots::shownUntil(host, {});
        ShortcutRecorder *recorder = row->recorder();
        recorder->setFocus(Qt::TabFocusReason);
        recorder->startRecording();
        // Ctrl+Alt+K, by key position (K is keycode 45 on the usual keymap).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 45, 0, 0x04 | 0x08);
        // Delivered before the call returns, so the event can live on the stack.
        QApplication::sendEvent(recorder, &press);
        // Asks for the alert anew in each round, since it is null until the refusal comes.
        shown = shown && screenshots::shownUntil(
                             host, [recorder] { return recorder->alert() && recorder->alert()->isVisible(); });
        if (!shown)
            std::printf("FAILED %s: no alert\n", qPrintable(file("snippet-shortcut-row-refusal")));
        ok &= shown && screenshots::saved(recorder->alert(), file("snippet-shortcut-row-refusal"));
        // Also closes an alert that was found too late for the picture, before the row goes.
        if (recorder->alert())
            recorder->alert()->done(0);
        delete host;
    }
    return ok;
}

} // namespace lumetra
