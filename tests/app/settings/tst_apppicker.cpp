// "Add Apps…" over a tree of desktop entries made by the test: what the dialog lists (names, ids
// from nested folders, nameless, huge and unreadable entries), the ids handed over in the order of
// choosing, entries gone by then, and the alert when nothing can be listed.
#include "app/settings/AppPickerButton.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/desktop/DesktopEntries.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <future>

using namespace lumetra;

namespace {

// Installed applications in a data folder of the test, found through XDG_DATA_DIRS.
struct EntryTree {
    EntryTree()
    {
        previousDirs = qgetenv("XDG_DATA_DIRS");
        previousHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        // The user's data folder is the tree's own while it lives: in test mode it would be the
        // .qttest folder of HOME, which the tests running beside this one share.
        QStandardPaths::setTestModeEnabled(false);
        applications = QDir(root.filePath(QStringLiteral("data/applications")));
        applications.mkpath(QStringLiteral("kde"));
        write(QStringLiteral("org.example.Editor"), "Name=Editor 10\n");
        write(QStringLiteral("org.example.Viewer"), "Name=editor 2\n");
        write(QStringLiteral("kde/org.example.Nested"), "Name=Nested\n");
        write(QStringLiteral("org.example.Nameless"), "");
        write(QStringLiteral("org.example.Huge"), "Name=Huge\n" + QByteArray(70 * 1024, '#'));
        write(QStringLiteral("org.example.Closed"), "Name=Closed\n");
        // Kept out of menus (a prompter, a portal) and removed by the user or a package.
        write(QStringLiteral("org.example.Prompter"), "Name=Prompter\nNoDisplay=true\n");
        write(QStringLiteral("org.example.Shown"), "Name=Shown\nNoDisplay=false\n");
        write(QStringLiteral("org.example.Removed"), "Name=Removed\nHidden=true\n");
        QFile::setPermissions(applications.filePath(QStringLiteral("org.example.Closed.desktop")), {});
    }
    ~EntryTree()
    {
        qputenv("XDG_DATA_DIRS", previousDirs);
        qputenv("XDG_DATA_HOME", previousHome);
        QStandardPaths::setTestModeEnabled(true);
    }
    void write(const QString &path, const QByteArray &keys)
    {
        QFile file(applications.filePath(path + QStringLiteral(".desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=true\n" + keys);
    }
    QString path(const QString &relative) const { return applications.filePath(relative + QStringLiteral(".desktop")); }

    QTemporaryDir root;
    QDir applications;
    QByteArray previousDirs;
    QByteArray previousHome;
};

// The button on a window of its own, with every choice written down.
struct Picker {
    explicit Picker(std::shared_ptr<DesktopEntries> entries = std::make_shared<DesktopEntries>())
    {
        button = new AppPickerButton({pool, std::move(entries), nullptr, {}}, &host);
        QObject::connect(button, &AppPickerButton::appsChosen,
                         [this](const QList<QString> &ids) { choices.append(ids); });
        host.resize(400, 300);
        host.show();
    }
    ~Picker()
    {
        delete button;
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    AppPickerDialog *open()
    {
        button->click();
        if (!QTest::qWaitFor([this] { return button->dialog() && button->dialog()->isVisible(); }))
            return nullptr;
        return button->dialog();
    }
    QModelIndex rowNamed(const QString &name) const
    {
        QAbstractItemModel *model = button->dialog()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name)
                return model->index(row, 0);
        }
        return {};
    }
    void choose(const QStringList &names)
    {
        QListView *list = button->dialog()->list();
        for (const QString &name : names)
            list->selectionModel()->select(rowNamed(name), QItemSelectionModel::Select);
    }

    WorkerPool pool{QStringLiteral("picker-test"), 2};
    QWidget host;
    AppPickerButton *button = nullptr;
    QList<QList<QString>> choices;
};

} // namespace

class TestAppPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The unreadable entry needs root's override of file modes gone.
    void initTestCase() { test::dropFileAccessOverride(); }

    void theButton()
    {
        EntryTree tree;
        Picker picker;
        QCOMPARE(picker.button->text(), QStringLiteral("Add Apps…"));
        QVERIFY(!picker.button->icon().isNull());
    }

    void theDialogListsTheInstalledEntries()
    {
        EntryTree tree;
        Picker picker;
        AppPickerDialog *dialog = picker.open();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->list()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QAbstractItemModel *model = dialog->list()->model();
        QStringList names;
        QStringList tips;
        for (int row = 0; row < model->rowCount(); ++row) {
            names.append(model->index(row, 0).data().toString());
            tips.append(model->index(row, 0).data(Qt::ToolTipRole).toString());
            QVERIFY(!model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        // Sorted as the settings' lists are; a nameless entry under its id; the huge and the
        // unreadable ones left out, and those menus leave out (NoDisplay, Hidden); an entry of a
        // nested folder under the folder-prefixed id.
        QCOMPARE(names, (QStringList{"editor 2", "Editor 10", "Nested", "org.example.Nameless", "Shown"}));
        QCOMPARE(tips, (QStringList{"org.example.Viewer", "org.example.Editor", "kde-org.example.Nested",
                                    "org.example.Nameless", "org.example.Shown"}));
        QVERIFY(!dialog->addButton()->isEnabled());
    }

    void idsComeInTheOrderChosen()
    {
        EntryTree tree;
        Picker picker;
        QVERIFY(picker.open());
        picker.choose({QStringLiteral("Nested"), QStringLiteral("Editor 10"), QStringLiteral("org.example.Nameless")});
        QVERIFY(picker.button->dialog()->addButton()->isEnabled());
        QSignalSpy handled(picker.button, &AppPickerButton::choiceHandled);
        picker.button->dialog()->addButton()->click();
        QVERIFY(handled.wait());
        QCOMPARE(picker.choices,
                 (QList<QList<QString>>{{"kde-org.example.Nested", "org.example.Editor", "org.example.Nameless"}}));
        QVERIFY(!picker.button->alert());
    }

    void entriesGoneByThenAreSkipped()
    {
        EntryTree tree;
        Picker picker;
        QVERIFY(picker.open());
        picker.choose({QStringLiteral("Nested")});
        QVERIFY(QFile::remove(tree.path(QStringLiteral("kde/org.example.Nested"))));
        QSignalSpy handled(picker.button, &AppPickerButton::choiceHandled);
        picker.button->dialog()->addButton()->click();
        QVERIFY(handled.wait());
        // Nothing left: the owner hears of an empty choice, and no alert comes up.
        QCOMPARE(picker.choices, (QList<QList<QString>>{{}}));
        QVERIFY(!picker.button->alert());
    }

    void cancellingHandsNothingOver()
    {
        EntryTree tree;
        Picker picker;
        QVERIFY(picker.open());
        picker.choose({QStringLiteral("Nested")});
        picker.button->dialog()->reject();
        QCoreApplication::sendPostedEvents();
        picker.pool.waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(picker.choices.isEmpty());
        // The button opens the dialog again.
        QVERIFY(picker.open());
    }

    void identifiers_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("one application twice") << QStringList{"org.example.Editor", "org.example.Editor"}
                                               << QStringList{"org.example.Editor", "org.example.Editor"};
        QTest::newRow("a nested folder") << QStringList{"kde/org.example.Nested"}
                                         << QStringList{"kde-org.example.Nested"};
        QTest::newRow("unreadable, huge and gone skipped")
            << QStringList{"org.example.Closed", "org.example.Viewer", "org.example.Huge", "org.example.Gone"}
            << QStringList{"org.example.Viewer"};
        QTest::newRow("nothing chosen") << QStringList() << QStringList();
    }

    void identifiers()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, ids);
        EntryTree tree;
        QList<DesktopEntry> entries;
        for (const QString &relative : chosen) {
            DesktopEntry entry;
            entry.id = QString(relative).replace(QLatin1Char('/'), QLatin1Char('-'));
            entry.path = tree.path(relative);
            entries.append(entry);
        }
        QCOMPARE(appBundleIdentifiers(entries), QList<QString>(ids.cbegin(), ids.cend()));
    }

    void entriesThatCannotBeListedGiveTheAlert()
    {
        QTemporaryDir root;
        Picker picker(std::make_shared<DesktopEntries>(QStringList{root.filePath(QStringLiteral("missing"))}));
        picker.button->click();
        QTRY_VERIFY(picker.button->alert() && picker.button->alert()->isVisible());
        QMessageBox *alert = picker.button->alert();
        QCOMPARE(alert->text(), QStringLiteral("Couldn’t Select Apps"));
        QVERIFY(!alert->informativeText().isEmpty());
        // Wide enough for its message, a dialog without minimise and maximise buttons.
        const auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(message);
        QVERIFY2(message->width() >= 320, qPrintable(QString::number(message->width())));
        QCOMPARE(alert->windowType(), Qt::Dialog);
        QVERIFY(!(alert->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(picker.button->errorMessage(), std::optional<QString>(alert->informativeText()));
        QVERIFY(!picker.button->dialog());
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));
        alert->buttons().first()->click();
        QTRY_VERIFY(!picker.button->alert());
        QVERIFY(!picker.button->errorMessage());
        QVERIFY(picker.choices.isEmpty());
    }

    // A row's icon is asked for once, when the row is drawn, and counts as loading until its load
    // ended, found or not.
    void rowIconsCountAsLoadingUntilTheirLoadEnds()
    {
        WorkerPools pools;
        CancellationSource lifetime;
        std::promise<void> gate;
        const std::shared_future<void> opened = gate.get_future().share();
        SourceAppIcons icons(pools, lifetime.token(), [opened](const QString &id) -> std::optional<QImage> {
            opened.wait();
            if (id != QLatin1String("org.example.Editor"))
                return std::nullopt;
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        });
        DesktopEntry editor, missing;
        editor.id = QStringLiteral("org.example.Editor");
        missing.id = QStringLiteral("org.example.Missing");
        AppPickerListModel model({editor, missing}, &icons, lifetime.token());
        QCOMPARE(model.iconsLoading(), 0);

        const qint64 generic = model.index(0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        model.index(1).data(Qt::DecorationRole);
        model.index(0).data(Qt::DecorationRole);
        QCOMPARE(model.iconsLoading(), 2);
        gate.set_value();
        QTRY_COMPARE(model.iconsLoading(), 0);
        QVERIFY(model.index(0).data(Qt::DecorationRole).value<QIcon>().cacheKey() != generic);
        QCOMPARE(model.index(1).data(Qt::DecorationRole).value<QIcon>().cacheKey(), generic);
        QCOMPARE(model.iconsLoading(), 0);
    }
};

QTEST_MAIN(TestAppPicker)
#include "tst_apppicker.moc"
