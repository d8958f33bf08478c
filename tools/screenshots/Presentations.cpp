/*
 * Puts up the clipboard panel's alert, save dialog and Quick Look windows one after another and
 * saves a picture of each. capturePresentations builds one Scene, and the capture functions take
 * turns with its model and modifier: each brings up one presentation, turns the event loop until
 * it is on screen and ready, saves it and takes it down again for the next. A capture that fails
 * prints its path and gives false while the later ones still run; only a host window that does not
 * show ends the run early.
 */
#include "Presentations.h"

#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/panel/ClipboardPresentationModifier.h"
#include "app/panel/ClipboardQuickLookWindow.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/settings/UserDefaults.h"
#include "support/ItemActions.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLinearGradient>
#include <QLockFile>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace lumetra {

namespace {

using screenshots::drawnPdf;
using screenshots::encoded;
using screenshots::historyOptions;

using Presentation = ClipboardStateCoordinator::Presentation;

// The scene's history is in memory, so the model's storage hooks have nothing to do and finish at
// once.
QCoro::Task<> noPrepare(CancellationToken)
{
    // The co_return makes the body a coroutine; without it the function would have no Task to
    // return.
    co_return;
}

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

// Processes events until the widget's window is on screen and `ready` holds (20 s at most).
bool showUntil(QWidget *widget, const std::function<bool()> &ready)
{
    // show() only asks for the window; that it is exposed is learned from events, hence the loop
    // below.
    widget->show();
    // A bound for a state that never comes; a machine under load may take a while.
    QDeadlineTimer deadline(20000);
    // The window handle is null until the native window exists, so it is tested first.
    const auto exposed = [widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); };
    // An empty `ready` counts as holding, and a given one is not asked before the window is
    // exposed. A round takes no new events after 50 ms, so a steady stream of them cannot keep the
    // deadline from being looked at.
    while ((!exposed() || (ready && !ready())) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Events posted by the last round, such as layouts and repaints, are delivered before the
    // picture is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Asked again, since the extra rounds may have changed the state. Exposure counts here even
    // without a `ready`, unlike in screenshots::shownUntil, whose result depends on `ready` alone.
    return exposed() && (!ready || ready());
}

// The result tells only whether the picture was written; illegible texts do not make it false but
// are kept for writeLegibilityReport.
bool save(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

QByteArray sampleImage()
{
    QImage image(960, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 640);
    sky.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
    sky.setColorAt(1, QColor(0xf2, 0xb3, 0x6b));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xe0, 0x8a));
    painter.drawEllipse(QPoint(700, 300), 70, 70);
    painter.setBrush(QColor(0x2d, 0x3e, 0x4f));
    painter.drawPolygon(
        QPolygon({QPoint(0, 640), QPoint(260, 330), QPoint(470, 560), QPoint(640, 400), QPoint(960, 640)}));
    // The painter must be done with the image before it is encoded; left to its destructor, it
    // would end only after the return value was made.
    painter.end();
    return encoded(image);
}

QByteArray samplePdf()
{
    return drawnPdf(2, [](QPainter &painter, int page) {
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QPoint(60, 90), QStringLiteral("Quarterly Report"));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        // Pages are counted from 0, so the first one reads "Page 1 of 2".
        painter.drawText(QPoint(60, 120), QStringLiteral("Page %1 of 2").arg(page + 1));
        painter.fillRect(QRect(60, 150, 440, 10), QColor(0x2a, 0x7a, 0x8c));
        // The baselines run from 200 to 200 + 17 * 26 = 642, short of the 842 points of an A4
        // page; the figures run from 3 % for region 1 to 20 % for region 18.
        for (int line = 0; line < 18; ++line)
            painter.drawText(
                QPoint(60, 200 + line * 26),
                QStringLiteral("Region %1 closed the quarter %2 % above plan.").arg(line + 1).arg(3 + line));
    });
}

QByteArray sampleText()
{
    return QByteArrayLiteral("Packing list for the trip\n"
                             "\n"
                             "- passport and tickets\n"
                             "- charger, adapter (type F)\n"
                             "- rain jacket\n"
                             "- notebook and two pens\n"
                             "\n"
                             "Train leaves 07:42 from platform 6.\n");
}

// A clipboard model over an empty in-memory history, with the modifier on a small host window.
struct Scene {
    // The order of the members matters: the settings path needs the folder first, and destruction
    // runs backwards, so the host goes before the model and the history, and the folder is removed
    // last.
    QTemporaryDir folder;
    UserDefaults defaults;
    std::shared_ptr<ClipboardHistory> history;
    // One source for the search model, the clipboard model and the modifier, which all get its
    // token.
    CancellationSource lifetime;
    std::unique_ptr<test::ItemActions> actions;
    std::unique_ptr<ClipboardModel> model;
    QWidget host;
    ClipboardPresentationModifier *modifier = nullptr;

    Scene(WorkerPools &pools, AppTelemetry &telemetry) : defaults(folder.filePath(QStringLiteral("settings.json")))
    {
        ClipboardHistory::Options options = historyOptions(folder);
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        actions = std::make_unique<test::ItemActions>(history, pools, telemetry);
        auto *search = new ClipboardSearchModel(ClipboardDataSource::history, {}, {}, telemetry, lifetime.token());
        model =
            std::make_unique<ClipboardModel>(ClipboardModel::Storage{&noPrepare, &noReset, [] { return false; }},
                                             history, actions->handler, actions->library, actions->session,
                                             new ClipboardStateCoordinator, search, pools, telemetry, lifetime.token());
        host.setWindowTitle(QStringLiteral("Clipboard"));
        host.resize(520, 360);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(new QLabel(QStringLiteral("Clipboard"), &host));
        layout->addStretch();
        // Nothing is shared here, so the share menu needs no services.
        modifier = new ClipboardPresentationModifier(
            &host, model.get(), [](bool) {}, {}, pools, telemetry, lifetime.token());
    }

    // The file is closed by the time the caller has the path. It lies in the scene's folder and is
    // removed with it; a second sample of the same name replaces the first.
    QString writeSample(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
};

bool captureAlert(Scene &scene, const QString &path)
{
    // No event is processed between setting the message and asking for the alert, so the modifier
    // has to create it within this call; a null alert fails the capture.
    scene.model->setErrorMessage(QStringLiteral("The file couldn’t be saved because you don’t have permission."));
    QMessageBox *alert = scene.modifier->alert();
    const bool shown = alert && showUntil(alert, {});
    if (!shown)
        std::printf("FAILED %s: no alert\n", qPrintable(path));
    const bool saved = shown && save(alert, path);
    // Cleared after a failure too, so that the next capture starts without an alert. The `alert`
    // pointer is not used from here on.
    scene.model->setErrorMessage(std::nullopt);
    return saved;
}

bool captureSaveDialog(Scene &scene, const QString &path)
{
    const ClipboardExport file{ClipboardFileDocument(sampleImage()), ClipboardExport::contentTypeForExtension("png"),
                               QStringLiteral("Holiday Sunset.png")};
    // A folder with a few pictures in it, as a person's would have. The dialog shows its path, so it
    // is the same in every run (and is removed afterwards); runs at the same time take turns with it.
    QLockFile turn(QDir::temp().filePath(QStringLiteral("lumetra-screenshots.lock")));
    // Blocks while another run holds the lock, and gives false when the lock file cannot be
    // created. The lock is released when `turn` goes out of scope, which is after the folder has
    // been removed.
    if (!turn.lock()) {
        std::printf("FAILED %s: the sample folder is not free\n", qPrintable(path));
        return false;
    }
    QDir pictures(QDir::temp().filePath(QStringLiteral("lumetra-screenshots/Pictures")));
    pictures.mkpath(QStringLiteral("."));
    const QStringList names = {QStringLiteral("Beach.png"), QStringLiteral("Harbour at Night.png"),
                               QStringLiteral("Lighthouse.png")};
    for (const QString &name : names) {
        QFile sample(pictures.filePath(name));
        if (sample.open(QIODevice::WriteOnly | QIODevice::Truncate))
            sample.write(sampleImage());
    }
    QFileDialog *dialog = scene.modifier->makeSaveDialog(file);
    // Qt's own dialog, the one a picture can be taken of.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The folder's files are listed by a thread of the dialog's model, which says when it is done.
    auto *files = dialog->findChild<QFileSystemModel *>();
    // Written by the connection below through a reference, so the dialog has to be deleted before
    // this function returns.
    bool listed = false;
    // Without a model `listed` stays false, which also keeps the wait below from using the null
    // pointer; the capture then fails when the time is up.
    if (files) {
        // Connected before setDirectory, so that the signal cannot be missed. Other folders may be
        // reported as well, hence the comparison; once true, `listed` stays true.
        QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog,
                         [&](const QString &loaded) { listed = listed || QDir(loaded) == pictures; });
    }
    dialog->setDirectory(pictures.path());
    dialog->selectFile(file.filename);
    dialog->resize(720, 460);
    // The rows are counted as well, so no picture is taken of a list that lacks one of the three
    // samples.
    const bool shown =
        showUntil(dialog, [&] { return listed && files->rowCount(files->index(pictures.path())) == names.size(); });
    if (!shown)
        std::printf("FAILED %s: the folder was not listed\n", qPrintable(path));
    const bool saved = shown && save(dialog, path);
    // The dialog goes before the folder it lists, and its connection to `listed` goes with it.
    dialog->reject();
    delete dialog;
    // One level up, from Pictures to lumetra-screenshots, so that both folders are removed. The
    // lock file lies beside them and is not touched.
    pictures.cdUp();
    pictures.removeRecursively();
    return saved;
}

bool captureQuickLook(Scene &scene, const QString &name, const QByteArray &bytes, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(scene.writeSample(name, bytes));
    scene.model->coordinator()->setPresentation(Presentation::quickLook(url, ClipboardPreparedFile::inPlace(url)));
    ClipboardQuickLookWindow *window = scene.modifier->quickLookWindow();
    // Loaded, with images decoded and PDF pages rendered at the size the window ended at.
    const auto loaded = [window] {
        // Being settled is not enough, something must be shown too; the file of unknown kind also
        // has to count as shown for its capture to succeed.
        return window->preview()->shown() != EmbeddedQuickLookPreview::Shown::nothing && window->preview()->isSettled();
    };
    // The test of `window` comes first because `loaded` dereferences it.
    const bool shown = window && showUntil(window, loaded);
    if (!shown)
        std::printf("FAILED %s: the preview did not load\n", qPrintable(path));
    const bool saved = shown && save(window, path);
    // Taken down after a failure too, so that the next file starts with no presentation set.
    scene.model->dismissPresentation();
    return saved;
}

} // namespace

bool capturePresentations(WorkerPools &pools, AppTelemetry &telemetry, const std::function<QString(const char *)> &file)
{
    Scene scene(pools, telemetry);
    if (!showUntil(&scene.host, {})) {
        std::printf("FAILED %s: the host did not show\n", qPrintable(file("presentation-alert")));
        return false;
    }
    // The results are joined with &=, which does not short-circuit: with && the first failure
    // would skip all captures after it.
    bool allSaved = captureAlert(scene, file("presentation-alert"));
    allSaved &= captureSaveDialog(scene, file("presentation-save-dialog"));
    allSaved &= captureQuickLook(scene, QStringLiteral("Holiday Sunset.png"), sampleImage(), file("quick-look-image"));
    allSaved &= captureQuickLook(scene, QStringLiteral("Quarterly Report.pdf"), samplePdf(), file("quick-look-pdf"));
    allSaved &= captureQuickLook(scene, QStringLiteral("Packing List.txt"), sampleText(), file("quick-look-text"));
    // The length 8 is given because the data holds a zero byte, at which a plain C string would
    // end; repeated 512 times it makes a file of 4096 bytes.
    allSaved &=
        captureQuickLook(scene, QStringLiteral("backup-2024-03.bin"),
                         QByteArray("\x00\x01\x02\x03\xfe\xff\x10\x20", 8).repeated(512), file("quick-look-unknown"));
    scene.host.close();
    return allSaved;
}

} // namespace lumetra
