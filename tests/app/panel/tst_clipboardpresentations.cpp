// The clipboard model's presentation shown on a host widget: the save dialog answered by the test
// (its setup, a file written whole, a read-only and a vanished folder giving the alert, cancelling),
// the alert closed every way and never closing a newer presentation, the Quick Look window (its
// title, the kinds of file end to end, an HTML page that asks a server for nothing, a header that
// claims 100000×100000 pixels, closing it finishing the Reveal), and the share menu at the host's
// bottom-trailing corner, a failed entry of it told in the alert.
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/panel/ClipboardPresentationModifier.h"
#include "app/panel/ClipboardQuickLookWindow.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardPreparedFile.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeDesktopHandoff.h"
#include "support/LoopbackHttpServer.h"
#include "support/PanelModel.h"
#include "support/PreviewFixtures.h"
#include "support/ShownText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::test;
using PresentationsPhase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;
using Shown = EmbeddedQuickLookPreview::Shown;

namespace {

constexpr int timeout = 30000;

QString exportEvent(const char *outcome)
{
    return QStringLiteral("operation_result operation=export outcome=") + QLatin1String(outcome);
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

struct Presenter;
QCoro::Task<std::optional<QString>> answerSaveDialog(Presenter *presenter, QFileDialog *dialog);

// The modifier over a panel model, on a shown host; the save dialog is answered with `saveAnswer`
// and the dialog seen is kept; the panel's hiding is written down.
struct Presenter {
    PanelModel panel;
    ClipboardModel &model = panel.model;
    ClipboardStateCoordinator *coordinator = panel.coordinator;
    QWidget host;
    CancellationSource lifetime;
    QList<bool> hides;
    std::optional<QString> saveAnswer;
    // What the answered dialog was like; it is gone once answered.
    struct DialogSeen {
        QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget *parent = nullptr;
        QStringList nameFilters;
        QStringList selectedFiles;
    };
    std::optional<DialogSeen> dialogSeen;
    int dialogsAnswered = 0;
    std::shared_ptr<FakeClipboardProvider> clipboard = std::make_shared<FakeClipboardProvider>();
    ClipboardPresentationModifier *modifier;

    Presenter(WorkerPools &pools, const QString &settings)
        : panel(pools, settings),
          modifier(new ClipboardPresentationModifier(
              &host, &panel.model, [this](bool clearQuery) { hides.append(clearQuery); },
              {clipboard, std::make_shared<FakeDesktopHandoff>()}, pools, panel.telemetry, lifetime.token()))
    {
        modifier->setAnswerSaveDialog(std::bind_front(&answerSaveDialog, this));
        host.resize(400, 300);
        host.show();
    }

    QStringList events() const { return panel.telemetryEvents->events; }
};

QCoro::Task<std::optional<QString>> answerSaveDialog(Presenter *presenter, QFileDialog *dialog)
{
    presenter->dialogSeen =
        Presenter::DialogSeen{dialog->acceptMode(), dialog->windowModality(), dialog->parentWidget(),
                              dialog->nameFilters(), dialog->selectedFiles()};
    ++presenter->dialogsAnswered;
    co_return presenter->saveAnswer;
}

} // namespace

class TestClipboardPresentations : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    QString settingsPath() const { return m_folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

private Q_SLOTS:
    // ---- Saving

    void saving_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a file written whole") << "writable"
                                              << "succeeded"
                                              << "";
        QTest::newRow("a read-only folder") << "readOnly"
                                            << "failed"
                                            << "The file couldn’t be saved because you don’t have permission.";
        QTest::newRow("a vanished folder") << "vanished"
                                           << "failed"
                                           << "The item doesn’t exist.";
        QTest::newRow("cancelled") << "cancel"
                                   << "cancelled"
                                   << "";
    }

    void saving()
    {
        QFETCH(QString, folder);
        QFETCH(QString, outcome);
        QFETCH(QString, sentence);
        Presenter f(m_pools, settingsPath());
        QTemporaryDir target;
        QByteArray bytes = test::imageBytes(QSize(64, 48));
        bytes.append(QByteArray(1 << 20, 'x')); // large enough that a partial write would show
        const QString name = QStringLiteral("Picture.png");
        if (folder == QLatin1String("writable")) {
            f.saveAnswer = target.filePath(name);
        } else if (folder == QLatin1String("readOnly")) {
            // Root writes into any folder of an ordinary file system; sysfs refuses new files even to
            // root.
            const QString locked = target.filePath(QStringLiteral("locked"));
            QVERIFY(QDir().mkdir(locked));
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
            f.saveAnswer = (::geteuid() == 0 ? QStringLiteral("/sys") : locked) + QLatin1Char('/') + name;
        } else if (folder == QLatin1String("vanished")) {
            const QString gone = target.filePath(QStringLiteral("gone"));
            QVERIFY(QDir().mkdir(gone));
            QVERIFY(QDir(gone).removeRecursively());
            f.saveAnswer = gone + QLatin1Char('/') + name;
        }
        const ClipboardExport file{ClipboardFileDocument(bytes), ClipboardExport::contentTypeForExtension("png"),
                                   QStringLiteral("nested/folder/") + name};
        f.coordinator->setPresentation(Presentation::exporting(file));
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogsAnswered, 1, timeout);

        // The dialog: saving, window-modal on the host's window, the export's one type, the name
        // alone proposed.
        QVERIFY(f.dialogSeen);
        const Presenter::DialogSeen &dialog = *f.dialogSeen;
        QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(dialog.modality, Qt::WindowModal);
        QCOMPARE(dialog.parent, f.host.window());
        QCOMPARE(dialog.nameFilters, QStringList{file.contentType.filterString()});
        QVERIFY(dialog.nameFilters.constFirst().contains(QStringLiteral("*.png")));
        QCOMPARE(dialog.selectedFiles.size(), 1);
        QCOMPARE(QFileInfo(dialog.selectedFiles.constFirst()).fileName(), name);
        QVERIFY(!dialog.selectedFiles.constFirst().contains(QStringLiteral("nested")));

        QTRY_VERIFY_WITH_TIMEOUT(!f.model.isExporting(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(f.events().contains(exportEvent(qPrintable(outcome))), timeout);
        QCOMPARE(f.events().size(), 1);
        if (sentence.isEmpty()) {
            // Saved or cancelled: the panel hides (its query kept) and nothing is presented.
            QCOMPARE(f.hides, QList<bool>{false});
            QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
            QVERIFY(!f.modifier->alert());
            if (folder == QLatin1String("writable")) {
                QFile written(target.filePath(name));
                QVERIFY(written.open(QIODevice::ReadOnly));
                QCOMPARE(written.readAll(), bytes);
            }
            QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), folder == QLatin1String("writable") ? 1 : 0);
            return;
        }
        // A failed write: the alert with the failure's sentence; the panel stays.
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("error ") + sentence);
        QTRY_VERIFY_WITH_TIMEOUT(f.modifier->alert(), timeout);
        QMessageBox *alert = f.modifier->alert();
        QCOMPARE(alert->windowTitle(), QStringLiteral("Couldn’t Complete the Action"));
        QCOMPARE(alert->informativeText(), sentence);
        QCOMPARE(alert->buttons().size(), 1);
        alert->buttons().constFirst()->click();
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        QVERIFY(f.hides.isEmpty());
        QVERIFY(!QFile::exists(*f.saveAnswer));
    }

    // The export ending while its dialog is up (the panel hid): the dialog closes and its answer is
    // dropped; nothing is recorded and the panel is not asked to hide again.
    void anExportEndingUnderItsDialog()
    {
        Presenter f(m_pools, settingsPath());
        f.modifier->setAnswerSaveDialog([](QFileDialog *dialog) -> QCoro::Task<std::optional<QString>> {
            // A dialog this test can see and close, whatever the desktop offers.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->open();
            const int result = co_await qCoro(dialog, &QFileDialog::finished);
            co_return result == QDialog::Accepted ? std::optional(QStringLiteral("/tmp/never")) : std::nullopt;
        });
        f.coordinator->setPresentation(Presentation::exporting(
            ClipboardExport{ClipboardFileDocument("bytes"), ClipboardExport::contentTypeForExtension("pdf"),
                            QStringLiteral("Report.pdf")}));
        QTRY_VERIFY_WITH_TIMEOUT(f.modifier->saveDialog() && f.modifier->saveDialog()->isVisible(), timeout);
        const QPointer<QFileDialog> dialog = f.modifier->saveDialog();
        f.model.panelDidHide(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, timeout);
        QVERIFY(f.events().isEmpty());
        QVERIFY(f.hides.isEmpty());
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
    }

    // ---- The alert

    void closingTheAlert_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("OK") << "ok"
                            << "Second failure.";
        QTest::newRow("Escape") << "escape"
                                << "Second failure.";
        QTest::newRow("the window closed") << "close"
                                           << "Second failure.";
        // A sentence may name a file or an application: shown as written, never as markup.
        QTest::newRow("a name with markup")
            << "ok" << QStringLiteral("“%1” couldn’t be saved.").arg(test::markupName());
    }

    void closingTheAlert()
    {
        QFETCH(QString, how);
        QFETCH(QString, sentence);
        Presenter f(m_pools, settingsPath());
        f.model.setErrorMessage(QStringLiteral("First failure."));
        QVERIFY(f.modifier->alert());
        QCOMPARE(f.modifier->alert()->text(), QStringLiteral("Couldn’t Complete the Action"));
        // A newer error replaces the sentence of the alert shown.
        QMessageBox *alert = f.modifier->alert();
        f.model.setErrorMessage(sentence);
        QCOMPARE(f.modifier->alert(), alert);
        QCOMPARE(alert->informativeText(), sentence);
        const QString wrong = test::literallyShown(alert, sentence);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().constFirst()->text(), QStringLiteral("OK"));

        if (how == QLatin1String("ok"))
            alert->buttons().constFirst()->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(alert, Qt::Key_Escape);
        else
            alert->close();
        QCOMPARE(f.model.errorMessage(), std::nullopt);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        QVERIFY(!f.modifier->alert());
        QVERIFY(f.hides.isEmpty());
    }

    // An alert whose error was replaced closes without ending what replaced it.
    void aStaleAlertEndsNothing()
    {
        Presenter f(m_pools, settingsPath());
        f.model.setErrorMessage(QStringLiteral("Failure."));
        const QPointer<QMessageBox> alert = f.modifier->alert();
        QVERIFY(alert);
        f.coordinator->setPresentation(Presentation::info(detailsOf(rowOf(QStringLiteral("r0")))));
        QVERIFY(!f.modifier->alert());
        QTRY_VERIFY_WITH_TIMEOUT(!alert, timeout);
        QVERIFY(f.model.isInfoPresented());
    }

    // ---- Quick Look

    void quickLookKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("shown");
        QTest::newRow("png") << "picture.png" << test::imageBytes(QSize(320, 200)) << int(Shown::image);
        QTest::newRow("pdf") << "pages.pdf" << test::pdfBytes(2) << int(Shown::pdf);
        QTest::newRow("text") << "notes.txt" << QByteArray("line one\nline two\n") << int(Shown::text);
        QTest::newRow("html naming a remote image") << "page.html" << QByteArray() << int(Shown::html);
        QTest::newRow("folder") << "Folder" << QByteArray() << int(Shown::folder);
        QTest::newRow("unknown binary") << "blob.bin" << QByteArray("\x00\x01\x02\xff\xfe", 5) << int(Shown::card);
        QTest::newRow("a header claiming 100000×100000 pixels")
            << "huge.png" << test::pngClaiming(QSize(100000, 100000)) << int(Shown::card);
    }

    // The window is titled with the file's name and shows the file.
    void quickLookKinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, shown);
        Presenter f(m_pools, settingsPath());
        QTemporaryDir files;
        test::LoopbackHttpServer server;
        server.setAnswer(200, test::imageBytes(QSize(8, 8)));
        QString path = files.filePath(name);
        if (name == QLatin1String("Folder")) {
            QVERIFY(QDir().mkdir(path));
            writeFile(path + QStringLiteral("/inside.txt"), "a");
        } else if (name.endsWith(QLatin1String(".html"))) {
            const QString remote = server.url(QStringLiteral("/image.png")).toString();
            writeFile(path,
                      QStringLiteral("<html><body><p>Page</p><img src=\"%1\"></body></html>").arg(remote).toUtf8());
        } else {
            writeFile(path, bytes);
        }
        const QUrl url = QUrl::fromLocalFile(path);
        f.coordinator->setPresentation(Presentation::quickLook(url, ClipboardPreparedFile::inPlace(url)));

        ClipboardQuickLookWindow *window = f.modifier->quickLookWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), name);
        QTRY_VERIFY_WITH_TIMEOUT(window->preview()->shown() != Shown::loading, timeout);
        QCOMPARE(int(window->preview()->shown()), shown);
        if (shown == int(Shown::html)) {
            window->grab(); // lays out and paints the page, which is when images are asked for
            QCoreApplication::processEvents();
            QVERIFY(window->preview()->shownText().contains(QStringLiteral("Page")));
            QVERIFY(server.requests().isEmpty());
        }
        if (shown == int(Shown::card))
            QCOMPARE(window->preview()->cardTitle(), name);
    }

    // Closing the window closes the URL; the modifier then finishes the Quick Look: the Reveal's job
    // ends, nothing stays presented and the panel comes back.
    void closingQuickLook()
    {
        Presenter f(m_pools, settingsPath());
        CoroutineGate gate;
        const auto release = qScopeGuard([&gate] { gate.open(); });
        f.panel.runJob(PresentationsPhase::performing(ClipboardItemAction::reveal), &gate);
        const QUrl url =
            QUrl::fromLocalFile(writeFile(m_folder.filePath(QStringLiteral("shown.txt")), QByteArray("shown\n")));
        f.coordinator->setPresentation(Presentation::quickLook(url, ClipboardPreparedFile::inPlace(url)));
        const QPointer<ClipboardQuickLookWindow> window = f.modifier->quickLookWindow();
        QVERIFY(window);
        QVERIFY(f.panel.finishedReveals.isEmpty());

        window->close();
        QCOMPARE(f.model.quickLookURL(), std::nullopt);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        QCOMPARE(f.coordinator->phase(), PresentationsPhase::of(PresentationsPhase::Kind::idle));
        QCOMPARE(f.panel.finishedReveals, QList<bool>{true});
        QVERIFY(!f.modifier->quickLookWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!window, timeout);
        QVERIFY(f.hides.isEmpty());
    }

    // The panel hiding takes the window down; the preview shows nothing any more.
    void hidingThePanelTakesQuickLookDown()
    {
        Presenter f(m_pools, settingsPath());
        const QUrl url =
            QUrl::fromLocalFile(writeFile(m_folder.filePath(QStringLiteral("hidden.txt")), QByteArray("hidden\n")));
        f.coordinator->setPresentation(Presentation::quickLook(url, ClipboardPreparedFile::inPlace(url)));
        const QPointer<ClipboardQuickLookWindow> window = f.modifier->quickLookWindow();
        QVERIFY(window);
        f.model.panelDidHide(true);
        QVERIFY(!window || !window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window, timeout);
        QVERIFY(f.panel.finishedReveals.isEmpty());
    }

    // ---- Sharing

    void theShareMenu()
    {
        Presenter f(m_pools, settingsPath());
        f.coordinator->setPresentation(
            Presentation::sharing(ClipboardSharing{{ClipboardShareItem::text(QStringLiteral("shared"))}, false}));
        QTRY_VERIFY_WITH_TIMEOUT(f.modifier->sharePicker()->menu(), timeout);
        QMenu *menu = f.modifier->sharePicker()->menu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), timeout);
        // At the host's bottom-trailing corner (moved to fit the screen, it still touches it).
        const QPoint corner = f.host.mapToGlobal(QPoint(f.host.width() - 1, f.host.height() - 1));
        QVERIFY(menu->geometry().adjusted(-2, -2, 2, 2).contains(corner));
        QVERIFY(!menu->geometry().contains(f.host.mapToGlobal(QPoint(0, 0))));
        menu->close();
        QTRY_COMPARE_WITH_TIMEOUT(describe(f.coordinator->presentation()), QStringLiteral("none"), timeout);
        // A share never hides the panel.
        QVERIFY(f.hides.isEmpty());
    }

    // An entry of the share menu that fails says so in the panel's alert.
    void aFailedShareEntryIsTold()
    {
        Presenter f(m_pools, settingsPath());
        f.clipboard->failWrites = true;
        f.coordinator->setPresentation(
            Presentation::sharing(ClipboardSharing{{ClipboardShareItem::text(QStringLiteral("shared"))}, false}));
        QTRY_VERIFY_WITH_TIMEOUT(f.modifier->sharePicker()->menu(), timeout);
        QMenu *menu = f.modifier->sharePicker()->menu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), timeout);
        const QList<QAction *> actions = menu->actions();
        const auto copy = std::find_if(actions.cbegin(), actions.cend(),
                                       [](const QAction *action) { return action->text() == QStringLiteral("Copy"); });
        QVERIFY(copy != actions.cend());
        menu->setActiveAction(*copy);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f.modifier->alert(), timeout);
        QCOMPARE(f.modifier->alert()->windowTitle(), QStringLiteral("Couldn’t Complete the Action"));
        QCOMPARE(f.modifier->alert()->informativeText(),
                 QStringLiteral("This clip couldn’t be copied. Its source data may no longer be available."));
    }
};

QTEST_MAIN(TestClipboardPresentations)
#include "tst_clipboardpresentations.moc"
