// Launch at login over the XDG autostart entry in throwaway XDG_CONFIG_HOME / XDG_CONFIG_DIRS
// folders: the Exec quoting both ways, which entries count as on, the entry written for an installed
// program and for one run from elsewhere, the model's changes (on, off, a wish that already holds, a
// folder it may not write, a system-wide entry switched off) and the switch with its alert.
#include "app/settings/DesktopEntryExec.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemService.h"
#include "app/settings/LoginItemToggle.h"
#include "app/tasks/WorkerPool.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumetra;

namespace {

// In milliseconds, and an upper limit only: the waits end as soon as their condition holds, so a
// generous value costs time in a failing run alone.
constexpr int jobTimeout = 30000;

// Throwaway XDG configuration folders, set in the environment while the fixture lives, and a
// program path that needs every kind of quoting.
struct AutostartFolders {
    // Points both variables into the temporary folder, so the user's real autostart entries are
    // neither read nor changed. The previous values are kept for the destructor. Construct this
    // before whatever looks the folders up.
    AutostartFolders()
    {
        previousHome = qgetenv("XDG_CONFIG_HOME");
        previousDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
        // The list of system folders has a first one without an entry and a relative path in the
        // middle, which the XDG base directory specification says to ignore. An entry in the
        // second folder is found only if the search goes on past both.
        qputenv("XDG_CONFIG_DIRS",
                QFile::encodeName(root.path() + "/system-first:relative/ignored:" + root.path() + "/system-second"));
    }
    ~AutostartFolders()
    {
        // Unwritable folders must be writable again to be removed.
        ::chmod(QFile::encodeName(autostartFolder()).constData(), 0755);
        // A variable that was not set before comes back as an empty one, which the same
        // specification treats like an unset one.
        qputenv("XDG_CONFIG_HOME", previousHome);
        qputenv("XDG_CONFIG_DIRS", previousDirs);
    }

    QString autostartFolder() const { return root.path() + "/config/autostart"; }
    QString userEntry() const { return autostartFolder() + "/com.lumetra.mac.desktop"; }
    QString systemEntry(const QString &which = QStringLiteral("second")) const
    {
        return root.path() + "/system-" + which + "/autostart/com.lumetra.mac.desktop";
    }
    // The Exec value expected for the fixture's program. Its path has spaces, double quotes and a
    // percent sign, so the whole path is quoted, each inner quote gets two backslashes and 100%
    // becomes 100%%.
    QString ourExec() const { return desktopentry::encodeExec({program, QStringLiteral("--login-item")}); }
    // Makes the parent folders first. False when either step fails, so callers wrap it in QVERIFY.
    static bool write(const QString &path, const QByteArray &contents)
    {
        return QDir().mkpath(QFileInfo(path).path()) && test::writeFile(path, contents);
    }

    // Stands before the program path, whose initialiser asks it for its folder. Its own destructor
    // removes the tree, after the destructor above has made the folder writable again.
    QTemporaryDir root;
    const QString program = root.path() + "/opt/Lumetra 2 \"beta\" 100%/bin/lumetra";
    QByteArray previousHome;
    QByteArray previousDirs;
};

// The smallest entry for a command. The extra lines follow Exec and so belong to the same group.
// The test of the registered entry compares the service's output with this text byte for byte, so
// a change here needs the same change there.
QByteArray entry(const QString &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=Lumetra\nExec=" + exec.toUtf8() + "\n" + extra;
}

// What a change must leave alone: the file's identity, time and bytes.
struct FileState {
    // A missing file gives the default state, so two readings of a file that does not exist are
    // equal. The inode shows a file replaced by a new one even if its bytes are the same; the time
    // in nanoseconds shows one rewritten in place.
    static FileState of(const QString &path)
    {
        FileState state;
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return state;
        state.exists = true;
        state.inode = info.st_ino;
        state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.bytes = test::readFile(path);
        return state;
    }
    bool exists = false;
    ino_t inode = 0;
    qint64 modified = 0;
    QByteArray bytes;
    bool operator==(const FileState &) const = default;
};

// The permission bits including the set-id and sticky ones, without the file type, or -1 when the
// file cannot be examined. No real mode is negative, so a missing file cannot match an expected
// one.
int modeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A model over the fixture's program, its first status read done.
struct ModelFixture {
    // The model's arguments use the folders, the pool and the lifetime, so these must be declared
    // before it. The reverse order on the way out destroys the model first and puts the
    // environment back last.
    ModelFixture() : model(std::make_shared<LoginItemService>(folders.program), pool, lifetime.token()) {}

    AutostartFolders folders;
    WorkerPool pool{QStringLiteral("lumetra-test"), 2};
    CancellationSource lifetime;
    LoginItemModel model;
};

// Waits with the event loop running, so results posted to this thread can arrive meanwhile. False
// means the job took longer than the limit.
bool finished(const Job<void> &job)
{
    return QTest::qWaitFor([&] { return job.isFinished(); }, jobTimeout);
}

} // namespace

// Creates entries, takes away a folder's write permission and drives the switch, all inside
// throwaway folders. Where a job is started, its end is awaited before the files or the model are
// checked.
class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The tests of unwritable folders need root's override of file modes gone.
    void initTestCase() { test::dropFileAccessOverride(); }

    void execQuoting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringList{"/usr/bin/lumetra", "--login-item"} << "/usr/bin/lumetra --login-item";
        QTest::newRow("space") << QStringList{"/opt/My Apps/lumetra", "--login-item"}
                               << "\"/opt/My Apps/lumetra\" --login-item";
        // Two layers are at work. Quoting puts one backslash before a double quote, a dollar sign,
        // a backtick or a backslash; escaping the result as a string value then doubles each
        // backslash. A quote so ends up behind two backslashes in the file.
        QTest::newRow("double quote") << QStringList{"/opt/\"x\"/lumetra"} << "\"/opt/\\\\\"x\\\\\"/lumetra\"";
        // A single quote makes quoting necessary but is not escaped inside the double quotes.
        QTest::newRow("single quote") << QStringList{"/opt/it's/lumetra"} << "\"/opt/it's/lumetra\"";
        // The quoting's backslash is itself escaped as a string value: four in the file.
        QTest::newRow("backslash") << QStringList{"/opt/a\\b/lumetra"} << "\"/opt/a\\\\\\\\b/lumetra\"";
        // A percent sign is doubled because a single one starts a field code. It does not call for
        // quotes by itself, as the next two rows show.
        QTest::newRow("percent, unquoted") << QStringList{"/opt/100%/lumetra"} << "/opt/100%%/lumetra";
        QTest::newRow("percent, quoted") << QStringList{"/opt/100 %/lumetra"} << "\"/opt/100 %%/lumetra\"";
        QTest::newRow("dollar and backtick")
            << QStringList{"/opt/$HOME`x`/lumetra"} << "\"/opt/\\\\$HOME\\\\`x\\\\`/lumetra\"";
        // Without the pair of quotes an empty argument would vanish when the line is read.
        QTest::newRow("empty argument") << QStringList{"/usr/bin/lumetra", ""} << "/usr/bin/lumetra \"\"";
        // Tab and newline belong to the string layer alone, so each is written with one backslash
        // and not two.
        QTest::newRow("tab and newline") << QStringList{"/opt/a\tb\nc"} << "\"/opt/a\\tb\\nc\"";
        QTest::newRow("non-ASCII") << QStringList{"/opt/Préférences/lumetra"} << "/opt/Préférences/lumetra";
    }
    void execQuoting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        // Both directions are checked against the same pair, so an error made alike in writing and
        // reading would still show in the written text.
        QCOMPARE(desktopentry::encodeExec(arguments), written);
        QCOMPARE(desktopentry::decodeExec(written), arguments);
    }

    void execReading_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        // Writers that escape the quoting's backslash only once are read the same way.
        QTest::newRow("single backslash before a quote")
            << "\"/opt/\\\"x\\\"/lumetra\" --login-item" << QStringList{"/opt/\"x\"/lumetra", "--login-item"} << true;
        // A run of spaces separates once, and spaces at the end add no empty argument.
        QTest::newRow("several spaces") << "lumetra   --login-item  " << QStringList{"lumetra", "--login-item"} << true;
        // The string layer is undone first and turns the escape into a space. As it stands outside
        // quotes, that space then splits the value into two arguments.
        QTest::newRow("escaped space") << "/opt/a\\sb" << QStringList{"/opt/a", "b"} << true;
        QTest::newRow("field code kept") << "lumetra %U" << QStringList{"lumetra", "%U"} << true;
        // No value at all, as opposed to an empty list: a caller can tell a broken line from one
        // without arguments.
        QTest::newRow("quote never closed") << "\"/opt/lumetra --login-item" << QStringList() << false;
    }
    void execReading()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const std::optional<QStringList> read = desktopentry::decodeExec(value);
        QCOMPARE(read.has_value(), valid);
        if (valid)
            QCOMPARE(*read, arguments);
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("user");   // contents, "-" for no file
        QTest::addColumn<QByteArray>("system"); // the second system folder's entry, "-" for none
        QTest::addColumn<bool>("programKnown");
        QTest::addColumn<LoginItemStatus>("expected");
        const QByteArray none = "-";
        // A placeholder, replaced in the test by the complete entry for the fixture's program,
        // whose path is not known when the data is made. That entry ends in a newline, so text
        // added after the placeholder starts a line of its own in the same group.
        const QByteArray ours = "OURS";
        using S = LoginItemStatus;
        QTest::newRow("no entry") << none << none << true << S::notRegistered;
        QTest::newRow("ours") << ours << none << true << S::enabled;
        QTest::newRow("ours, hidden") << ours + "Hidden=true\n" << none << true << S::notRegistered;
        QTest::newRow("ours, disabled") << ours + "X-GNOME-Autostart-enabled=false\n"
                                        << none << true << S::notRegistered;
        QTest::newRow("ours, enabled said") << ours + "X-GNOME-Autostart-enabled=true\nHidden=false\n"
                                            << none << true << S::enabled;
        QTest::newRow("another program") << entry("/usr/bin/other --login-item") << none << true << S::notRegistered;
        // The main group has no Exec here. The right command stands in an action's group and must
        // not count as what the entry starts.
        QTest::newRow("Exec of another group")
            << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=PROGRAM\n") << none << true
            << S::notRegistered;
        QTest::newRow("unclosed quote") << entry("\"/opt/lumetra --login-item") << none << true << S::notRegistered;
        QTest::newRow("system-wide ours") << none << ours << true << S::enabled;
        // The user's file has the same name as the system's and takes its place entirely. It needs
        // no Exec for that; Hidden is enough to switch the entry off.
        QTest::newRow("system-wide ours, hidden by the user")
            << QByteArray("[Desktop Entry]\nHidden=true\n") << ours << true << S::notRegistered;
        QTest::newRow("user's entry of another program replaces the system's")
            << entry("/usr/bin/other") << ours << true << S::notRegistered;
        // Our entry exists, but with an empty program path the service cannot compare it with
        // anything. It must say notFound rather than on or off.
        QTest::newRow("program unknown") << ours << none << false << S::notFound;
    }
    void status()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(bool, programKnown);
        QFETCH(LoginItemStatus, expected);
        // Made before the service, so that the lookup sees the throwaway folders.
        AutostartFolders folders;
        const auto contents = [&](QByteArray text) {
            text.replace("OURS", entry(folders.ourExec()));
            text.replace("PROGRAM", folders.ourExec().toUtf8());
            return text;
        };
        if (user != "-")
            QVERIFY(AutostartFolders::write(folders.userEntry(), contents(user)));
        if (system != "-")
            QVERIFY(AutostartFolders::write(folders.systemEntry(), contents(system)));
        const LoginItemService service(programKnown ? folders.program : QString());
        QCOMPARE(service.status(), expected);
    }

    // Switching on writes our entry, readable by all whatever the umask; switching off removes it.
    void onAndOff()
    {
        ModelFixture f;
        QVERIFY(finished(f.model.refreshStatus()));
        QCOMPARE(f.model.status(), LoginItemStatus::notRegistered);
        QSignalSpy statusChanges(&f.model, &LoginItemModel::statusChanged);
        // With this mask a plainly created file would come out as 0600, and 0644 is expected
        // below. The mask belongs to the whole process, so it also holds on the worker thread. It
        // is put back before the QVERIFY, which returns on failure and would otherwise leave it
        // set for later tests.
        const mode_t previousMask = ::umask(077);
        const bool on = finished(f.model.setEnabled(true));
        ::umask(previousMask);
        QVERIFY(on);
        QCOMPARE(f.model.status(), LoginItemStatus::enabled);
        // One signal for the whole change, from notRegistered to enabled, with no state shown in
        // between.
        QCOMPARE(statusChanges.count(), 1);
        QCOMPARE(f.model.errorMessage(), std::nullopt);
        QCOMPARE(modeOf(f.folders.userEntry()), 0644);
        const QByteArray written = test::readFile(f.folders.userEntry());
        QVERIFY(written.startsWith("[Desktop Entry]\n"));
        QVERIFY(written.contains("\nType=Application\n"));
        // The launcher runs exactly our program with the login flag.
        const qsizetype exec = written.indexOf("\nExec=") + 6;
        const QString execValue = QString::fromUtf8(written.mid(exec, written.indexOf('\n', exec) - exec));
        QCOMPARE(desktopentry::decodeExec(execValue), (QStringList{f.folders.program, "--login-item"}));
        QCOMPARE(QDir(f.folders.autostartFolder()).entryList(QDir::Files), QStringList{"com.lumetra.mac.desktop"});

        QVERIFY(finished(f.model.setEnabled(false)));
        QCOMPARE(f.model.status(), LoginItemStatus::notRegistered);
        QCOMPARE(statusChanges.count(), 2);
        QVERIFY(!QFileInfo::exists(f.folders.userEntry()));
    }

    // An installed program's entry is a copy of its installed desktop entry with the login argument
    // added to that Exec; a program run from elsewhere (the build tree) names itself.
    void registeredEntry_data()
    {
        // The text "this program" stands for the fixture's path, which is not known yet. Any other
        // value is used as the path itself, and an empty one means that no installed entry is
        // written.
        QTest::addColumn<QString>("installedProgram"); // what the installed entry starts; empty: no entry
        QTest::addColumn<bool>("copied");
        QTest::newRow("running installed") << QStringLiteral("this program") << true;
        QTest::newRow("running from the build tree") << QStringLiteral("/usr/bin/lumetra") << false;
        QTest::newRow("nothing installed") << QString() << false;
    }
    void registeredEntry()
    {
        QFETCH(QString, installedProgram);
        QFETCH(bool, copied);
        AutostartFolders folders;
        const QString installed = folders.root.path() + "/share/applications/com.lumetra.mac.desktop";
        if (!installedProgram.isEmpty()) {
            const QString program = installedProgram == "this program" ? folders.program : installedProgram;
            // The comment line at the top and the action group at the end are there to be left out
            // of the copy. The action's own Exec must also not be taken for the program's.
            QVERIFY(AutostartFolders::write(installed, "# installed\n[Desktop Entry]\nType=Application\nName=Lumetra\n"
                                                       "Exec=" +
                                                           desktopentry::encodeExec({program}).toUtf8() +
                                                           "\nIcon=com.lumetra.mac\nCategories=Utility;\n"
                                                           "[Desktop Action other]\nExec=/usr/bin/other\n"));
        }
        const LoginItemService service(folders.program, installed);
        service.registerApp();
        QCOMPARE(service.status(), LoginItemStatus::enabled);
        const QByteArray written = test::readFile(folders.userEntry());
        // In a copy the keys of the main group keep their order, the old Exec is dropped and the
        // new one, with the login argument, comes last. When the installed entry starts another
        // path, or there is none, the plain entry is expected.
        const QByteArray expected = copied ? "[Desktop Entry]\nType=Application\nName=Lumetra\nIcon=com.lumetra.mac\n"
                                             "Categories=Utility;\nExec=" +
                                                 folders.ourExec().toUtf8() + "\n"
                                           : entry(folders.ourExec());
        QCOMPARE(written, expected);
    }

    // A system-wide entry cannot be removed: the user's entry hides it, and the system's stays.
    void systemWideEntrySwitchedOff()
    {
        ModelFixture f;
        QVERIFY(AutostartFolders::write(f.folders.systemEntry(), entry(f.folders.ourExec())));
        // Taken before the change and compared after it, to show that the system's file was not
        // touched, not even rewritten with the same bytes.
        const FileState system = FileState::of(f.folders.systemEntry());
        QVERIFY(finished(f.model.refreshStatus()));
        QCOMPARE(f.model.status(), LoginItemStatus::enabled);

        QVERIFY(finished(f.model.setEnabled(false)));
        QCOMPARE(f.model.status(), LoginItemStatus::notRegistered);
        QVERIFY(test::readFile(f.folders.userEntry()).contains("\nHidden=true\n"));
        QCOMPARE(FileState::of(f.folders.systemEntry()), system);
        // A new service reads the files again, so the answer does not rest on what the model
        // remembers.
        QCOMPARE(LoginItemService(f.folders.program).status(), LoginItemStatus::notRegistered);

        // Switching on again replaces the hiding entry with ours.
        QVERIFY(finished(f.model.setEnabled(true)));
        QCOMPARE(f.model.status(), LoginItemStatus::enabled);
        QVERIFY(!test::readFile(f.folders.userEntry()).contains("Hidden"));
    }

    // A wish that holds reaches neither the entry nor the alert on screen, even in a folder that
    // could not be written.
    void wishAlreadyHolds_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on while on") << true;
        QTest::newRow("off while off") << false;
    }
    void wishAlreadyHolds()
    {
        QFETCH(bool, enabled);
        // The entry is written after the model was made and no refresh is asked for, so setEnabled
        // has to find out by itself that the wish already holds.
        ModelFixture f;
        QVERIFY(QDir().mkpath(f.folders.autostartFolder()));
        if (enabled)
            QVERIFY(AutostartFolders::write(f.folders.userEntry(), entry(f.folders.ourExec())));
        // Taken away after the entry was written. Reading still works in such a folder, while an
        // attempt to write would fail and change the error text set below.
        QCOMPARE(::chmod(QFile::encodeName(f.folders.autostartFolder()).constData(), 0555), 0);
        const FileState before = FileState::of(f.folders.userEntry());
        // Serves as a marker: a change that really began would clear it, as the test of the
        // unwritable folder shows. The spy comes after it and so does not count this call.
        f.model.setErrorMessage(QStringLiteral("An earlier failure"));
        QSignalSpy errorChanges(&f.model, &LoginItemModel::errorMessageChanged);

        QVERIFY(finished(f.model.setEnabled(enabled)));
        QCOMPARE(f.model.isOn(), enabled);
        QCOMPARE(f.model.errorMessage(), QStringLiteral("An earlier failure"));
        QCOMPARE(errorChanges.count(), 0);
        QCOMPARE(FileState::of(f.folders.userEntry()), before);
    }

    // The failure's text is the file system's; the status is read again and shows the entry as it is.
    void unwritableFolder_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void unwritableFolder()
    {
        QFETCH(bool, enabled);
        ModelFixture f;
        QVERIFY(QDir().mkpath(f.folders.autostartFolder()));
        // Switching off needs an entry to remove. Removing a file takes write permission on its
        // folder, not on the file, so the mode set below makes this fail as well.
        if (!enabled)
            QVERIFY(AutostartFolders::write(f.folders.userEntry(), entry(f.folders.ourExec())));
        QVERIFY(finished(f.model.refreshStatus()));
        QCOMPARE(f.model.isOn(), !enabled);
        QCOMPARE(::chmod(QFile::encodeName(f.folders.autostartFolder()).constData(), 0555), 0);
        f.model.setErrorMessage(QStringLiteral("An earlier failure"));
        QSignalSpy errorChanges(&f.model, &LoginItemModel::errorMessageChanged);

        QVERIFY(finished(f.model.setEnabled(enabled)));
        // Cleared when the change began, then set to the failure.
        QCOMPARE(errorChanges.count(), 2);
        QVERIFY(f.model.errorMessage());
        // The system's own words for a refused write, compared without regard to case.
        QVERIFY2(f.model.errorMessage()->contains(QStringLiteral("Permission denied"), Qt::CaseInsensitive),
                 qPrintable(*f.model.errorMessage()));
        QCOMPARE(f.model.isOn(), !enabled);
        QCOMPARE(f.model.status(), LoginItemService(f.folders.program).status());
        // Hidden files are counted too, so a temporary file left by the failed attempt would show.
        // Nothing is there after a failed on, and the one entry after a failed off.
        QCOMPARE(QDir(f.folders.autostartFolder()).entryList(QDir::Files | QDir::Hidden).size(), enabled ? 0 : 1);
    }

    void programUnknown()
    {
        // Set up by hand, because ModelFixture gives the service a program path and this test
        // needs an empty one.
        AutostartFolders folders;
        WorkerPool pool{QStringLiteral("lumetra-test"), 1};
        CancellationSource lifetime;
        LoginItemModel model(std::make_shared<LoginItemService>(QString()), pool, lifetime.token());
        QVERIFY(finished(model.refreshStatus()));
        QCOMPARE(model.status(), LoginItemStatus::notFound);
        QVERIFY(!model.isOn());
        // Off already holds when no program is known, so it ends without an error. Switching on
        // cannot be done and must say so, without leaving a file behind.
        QVERIFY(finished(model.setEnabled(false)));
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(finished(model.setEnabled(true)));
        QVERIFY(model.errorMessage());
        QCOMPARE(model.status(), LoginItemStatus::notFound);
        QVERIFY(!QFileInfo::exists(folders.userEntry()));
    }

    // The switch asks for the change and follows the status; a failure shows the alert, whose OK
    // clears the error; the status is read again when the window becomes active.
    void toggle()
    {
        ModelFixture f;
        // Declared after the model's fixture and therefore destroyed before it, together with the
        // switch, which is its child and holds a plain pointer to the model.
        QWidget window;
        auto *toggle = new LoginItemToggle(&f.model, &window);
        // Takes the activation away later on. Activating a window that is already active would
        // change nothing, and no new reading of the status would start.
        QWidget otherWindow;
        window.show();
        otherWindow.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(window.isActiveWindow());
        QCOMPARE(toggle->checkBox()->text(), QStringLiteral("Launch at Login"));
        QVERIFY(!toggle->checkBox()->isChecked());

        toggle->checkBox()->click();
        QTRY_VERIFY_WITH_TIMEOUT(toggle->checkBox()->isChecked(), jobTimeout);
        QVERIFY(f.model.isOn());
        QVERIFY(QFileInfo::exists(f.folders.userEntry()));

        // Removed behind the application's back: seen when the window is active again.
        QVERIFY(QFile::remove(f.folders.userEntry()));
        QApplication::setActiveWindow(&otherWindow);
        QApplication::setActiveWindow(&window);
        QTRY_VERIFY_WITH_TIMEOUT(!toggle->checkBox()->isChecked(), jobTimeout);

        // The entry is gone by now, so the next click asks to switch on, and that needs to write
        // into this folder.
        QCOMPARE(::chmod(QFile::encodeName(f.folders.autostartFolder()).constData(), 0555), 0);
        toggle->checkBox()->click();
        // The pointer is null until the alert is made, so it is tested first in each round of the
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(toggle->alert() && toggle->alert()->isVisible(), jobTimeout);
        QVERIFY(!toggle->checkBox()->isChecked());
        QCOMPARE(toggle->alert()->text(), QStringLiteral("Couldn’t Update Launch at Login"));
        QCOMPARE(toggle->alert()->informativeText(), *f.model.errorMessage());
        const QList<QAbstractButton *> buttons = toggle->alert()->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
        // The click clears the error at once, while the alert may take a turn of the event loop to
        // go; hence a plain comparison first and a waiting one after it.
        buttons.first()->click();
        QCOMPARE(f.model.errorMessage(), std::nullopt);
        QTRY_VERIFY(!toggle->alert());
    }
};

// The test of the switch shows windows, so the application object made here must be one for
// widgets.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
