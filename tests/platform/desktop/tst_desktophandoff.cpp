// test-labels: session-services
// The desktop hand-off over fake xdg-open and xdg-email programs put first on PATH (they record
// their arguments) and a fake file manager on the test run's private session bus: the argument
// lists reach the helpers unchanged, exit statuses and missing helpers become errors, the open
// policy refuses programs and launchers before anything starts, ShowItems reaches the file manager,
// and without one the folders are opened.
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/Errors.h"
#include "support/FakeFileManager.h"
#include "support/OffGuiThread.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using namespace lumetra;
using test::offGuiThread;

namespace {

using Case = DesktopHandoffError::Case;
using Operation = DesktopHandoffError::Operation;

// Appends the argument count and every argument, each ended by a NUL byte, to <program>.log; with
// LUMETRA_FAKE_XDG_HANG set it marks that it started and waits to be stopped; it prints
// LUMETRA_FAKE_XDG_OUTPUT.
const QByteArray fakeHelper = "#!/bin/bash\n"
                              "log=\"$LUMETRA_FAKE_XDG_LOG/$(basename \"$0\").log\"\n"
                              "printf '%s\\0' \"$#\" >> \"$log\"\n"
                              "for argument in \"$@\"; do printf '%s\\0' \"$argument\" >> \"$log\"; done\n"
                              "if [ -n \"$LUMETRA_FAKE_XDG_HANG\" ]; then\n"
                              "    : > \"$LUMETRA_FAKE_XDG_LOG/started\"\n"
                              "    exec sleep 600\n"
                              "fi\n"
                              "printf '%s' \"$LUMETRA_FAKE_XDG_OUTPUT\"\n"
                              "exit \"${LUMETRA_FAKE_XDG_EXIT:-0}\"\n";

// Runs the work and gives back the kind of the DesktopHandoffError it throws, or nothing when it
// returns normally, so a case can compare success and failure with one QCOMPARE. Other exceptions
// pass through. The callers wrap offGuiThread in it, which relies on an error thrown on the other
// thread coming out of that call.
std::optional<Case> failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DesktopHandoffError &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

// The cases share one temporary directory with three parts: the fake programs, their logs and the
// files to hand over. Programs and files last for the whole run, while the logs and the variables
// that steer the fakes start afresh before each case or data row.
class TestDesktopHandoff : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_logs;
    QString m_files;
    // PATH with the fake programs in front. It is kept so that init() can put it back after a case
    // that replaced PATH to make the helpers disappear.
    QByteArray m_path;

    // The calls a fake helper received, each as its list of arguments.
    QList<QStringList> calls(const QString &program) const
    {
        // Without a log the program was not started since init() emptied the directory, so the
        // answer is an empty list and not an error.
        QFile file(m_logs + QLatin1Char('/') + program + QStringLiteral(".log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> fields = file.readAll().split('\0');
        fields.removeLast(); // after the last NUL
        QList<QStringList> result;
        // A record is a count followed by that many arguments, so calls can be told apart and an
        // empty argument keeps its place. With the fields "1", "a", "2", "b", "c" the result is
        // the two calls {a} and {b, c}. The inner loop trusts the count, so read the log after the
        // helper has written its whole record.
        for (qsizetype at = 0; at < fields.size();) {
            const int count = fields[at++].toInt();
            QStringList arguments;
            for (int i = 0; i < count; ++i)
                arguments.append(QString::fromUtf8(fields[at++]));
            result.append(arguments);
        }
        return result;
    }

    // Writes a file into the shared files directory and returns its path, or an empty string when
    // writing fails. With the default permissions the mode stays as it was created; rows that
    // depend on the execute bit pass it explicitly.
    QString makeFile(const QString &name, const QByteArray &bytes, QFile::Permissions permissions = {})
    {
        const QString path = m_files + QLatin1Char('/') + name;
        if (!test::writeFile(path, bytes))
            return {};
        if (permissions)
            QFile::setPermissions(path, permissions);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bin = m_dir.filePath(QStringLiteral("bin"));
        m_logs = m_dir.filePath(QStringLiteral("logs"));
        m_files = m_dir.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_bin) && QDir().mkpath(m_logs) && QDir().mkpath(m_files));
        for (const QString &program :
             {QStringLiteral("xdg-open"), QStringLiteral("xdg-email"), QStringLiteral("xdg-mime")}) {
            const QString path = m_bin + QLatin1Char('/') + program;
            QVERIFY(test::writeFile(path, fakeHelper));
            // The helpers are started as programs found through PATH, so the scripts need the
            // execute bit.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // The fakes come first and so win over installed helpers of the same name. The rest of
        // PATH has to stay, because the script itself calls basename and sleep.
        m_path = m_bin.toUtf8() + ':' + qgetenv("PATH");
        qputenv("PATH", m_path);
        qputenv("LUMETRA_FAKE_XDG_LOG", m_logs.toUtf8());
    }

    // Qt Test calls a _data function before init() runs for its rows. The files made there must
    // therefore survive this method, which is why it clears the logs and leaves m_files alone.
    void init()
    {
        // Removes the argument logs and the "started" marker, so that calls() counts from zero and
        // stopEndsARunningHelper() cannot see an old marker.
        QDir(m_logs).removeRecursively();
        QDir().mkpath(m_logs);
        qputenv("PATH", m_path);
        // Unset, the script falls back to exit status 0, prints nothing and does not hang.
        qunsetenv("LUMETRA_FAKE_XDG_EXIT");
        qunsetenv("LUMETRA_FAKE_XDG_HANG");
        qunsetenv("LUMETRA_FAKE_XDG_OUTPUT");
    }

    void openPassesOneURLArgument()
    {
        // Spaces, quotes and a leading "-" in the name: the URL is one argument and never an option.
        const QString path = makeFile(QStringLiteral("-report \"final\" v2.pdf"), "%PDF-1.4\n%%EOF\n");
        XdgDesktopHandoff handoff;
        // The empty braces are a default stop token, which can never ask for a stop.
        offGuiThread([&] { handoff.open(QUrl::fromLocalFile(path), {}); });
        const QList<QStringList> opened = calls(QStringLiteral("xdg-open"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].size(), 1);
        QVERIFY(opened[0][0].startsWith(QStringLiteral("file:///")));
        // The argument is a URL in which spaces and quotes may be percent-encoded, so it is turned
        // back into a path before comparing.
        QCOMPARE(QUrl(opened[0][0]).toLocalFile(), path);

        const QUrl link(QStringLiteral("https://example.org/a b?q=\"x\""));
        offGuiThread([&] { handoff.open(link, {}); });
        // The log grows within a case: index 0 is the file opened above, index 1 this link.
        QCOMPARE(QUrl(calls(QStringLiteral("xdg-open")).at(1).at(0)), link);
    }

    void mailPassesBodyAndAttachments()
    {
        const QString first = makeFile(QStringLiteral("-notes with spaces.txt"), "notes");
        const QString second = makeFile(QStringLiteral("say \"hi\".png"), test::pngBytes());
        const QString body = QStringLiteral("-first line\nsecond \"quoted\" line\nhttps://example.org/");
        XdgDesktopHandoff handoff;
        offGuiThread([&] { handoff.composeMail(body, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, {}); });
        // The body comes directly after --body, so its leading "-" and its line breaks stay part
        // of one value. Attachments are expected as local paths and not as URLs, one --attach for
        // each, in the order given.
        const QStringList expected = {QStringLiteral("--utf8"),
                                      QStringLiteral("--body"),
                                      body,
                                      QStringLiteral("--attach"),
                                      first,
                                      QStringLiteral("--attach"),
                                      second};
        QCOMPARE(calls(QStringLiteral("xdg-email")), QList<QStringList>{expected});

        // Attachments alone: no body argument at all.
        offGuiThread([&] { handoff.composeMail(QString(), {QUrl::fromLocalFile(first)}, {}); });
        QCOMPARE(calls(QStringLiteral("xdg-email")).at(1),
                 (QStringList{QStringLiteral("--utf8"), QStringLiteral("--attach"), first}));
    }

    // A helper that runs and exits with a status other than 0 is a failure; one that cannot be
    // found is unavailable. Both are checked for opening and for mail, because the error also
    // names the operation.
    void helperFailures_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<Case>("expected");
        QTest::newRow("open exits 4") << Operation::open << false << Case::failed;
        QTest::newRow("mail exits 4") << Operation::mail << false << Case::failed;
        QTest::newRow("no xdg-open") << Operation::open << true << Case::unavailable;
        QTest::newRow("no xdg-email") << Operation::mail << true << Case::unavailable;
    }
    void helperFailures()
    {
        QFETCH(Operation, operation);
        QFETCH(bool, missing);
        QFETCH(Case, expected);
        // PATH becomes the files directory alone, which holds none of the helpers. Merely dropping
        // the fakes from PATH could let an installed xdg-open or xdg-email run instead.
        if (missing)
            qputenv("PATH", m_dir.filePath(QStringLiteral("files")).toUtf8());
        else
            qputenv("LUMETRA_FAKE_XDG_EXIT", "4");
        XdgDesktopHandoff handoff;
        const QUrl link(QStringLiteral("https://example.org/"));
        const auto work = [&] {
            if (operation == Operation::open)
                handoff.open(link, {});
            else
                handoff.composeMail(QStringLiteral("text"), {}, {});
        };
        // Keeps the whole error, since failureOf() would return its kind without the operation and
        // the description. It stays empty when nothing was thrown, so it must be verified before
        // it is read below.
        std::optional<DesktopHandoffError> error;
        try {
            offGuiThread(work);
        } catch (const DesktopHandoffError &caught) {
            error = caught;
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), expected);
        QCOMPARE(error->operation(), operation);
        QVERIFY(!error->description().isEmpty());
    }

    // The mail program is the default handler of mailto links that xdg-mime names.
    void mailHandler_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exit");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("expected");
        QTest::newRow("named") << QByteArray("thunderbird.desktop\n") << QByteArray("0") << false << true;
        QTest::newRow("nothing named") << QByteArray() << QByteArray("0") << false << false;
        QTest::newRow("only a line end") << QByteArray("\n") << QByteArray("0") << false << false;
        // A name is printed here, yet the status is 3: the output counts for nothing when the
        // program fails.
        QTest::newRow("failed") << QByteArray("thunderbird.desktop\n") << QByteArray("3") << false << false;
        QTest::newRow("no xdg-mime") << QByteArray() << QByteArray("0") << true << false;
    }
    void mailHandler()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exit);
        QFETCH(bool, missing);
        QFETCH(bool, expected);
        if (missing)
            qputenv("PATH", m_dir.filePath(QStringLiteral("files")).toUtf8());
        qputenv("LUMETRA_FAKE_XDG_OUTPUT", output);
        qputenv("LUMETRA_FAKE_XDG_EXIT", exit);
        XdgDesktopHandoff handoff;
        QCOMPARE(offGuiThread([&] { return handoff.hasMailHandler({}); }), expected);
        // Without xdg-mime on PATH no fake ran, so there is no log to compare.
        if (!missing)
            QCOMPARE(calls(QStringLiteral("xdg-mime")),
                     (QList<QStringList>{{QStringLiteral("query"), QStringLiteral("default"),
                                          QStringLiteral("x-scheme-handler/mailto")}}));
    }

    // The fake writes its marker and then replaces itself with a sleep of 600 seconds, so the
    // helper ends in time only if the stop request reaches it. The marker shows that the stop
    // arrives while the helper is running and not before its start.
    void stopEndsARunningHelper()
    {
        qputenv("LUMETRA_FAKE_XDG_HANG", "1");
        XdgDesktopHandoff handoff;
        std::stop_source stop;
        bool cancelled = false;
        // A thread of its own, because offGuiThread returns after the work is done and this thread
        // has to ask for the stop meanwhile. The flag needs no lock: it is read after join().
        std::thread worker([&] {
            try {
                handoff.open(QUrl(QStringLiteral("https://example.org/")), stop.get_token());
            } catch (const OperationCancelled &) {
                cancelled = true;
            }
        });
        // The result is kept and verified after the join. A failing QVERIFY here would return at
        // once and destroy a thread that is still joinable, which ends the whole test program. The
        // stop is requested in either case, so that join() does not wait for the sleep to run out.
        const bool started = QTest::qWaitFor([&] { return QFileInfo::exists(m_logs + QStringLiteral("/started")); });
        stop.request_stop();
        worker.join();
        QVERIFY(started);
        QVERIFY(cancelled);
    }

    void openPolicy_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("allowed");

        const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
        const QFile::Permissions executable = readWrite | QFile::ExeOwner;
        QTest::newRow("http") << QUrl(QStringLiteral("http://example.org/")) << true;
        // QUrl turns the scheme into lower case when it parses, so the capitals make no
        // difference.
        QTest::newRow("https") << QUrl(QStringLiteral("HTTPS://example.org/page")) << true;
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://ftp.example.org/file.txt")) << true;
        QTest::newRow("mailto") << QUrl(QStringLiteral("mailto:someone@example.org")) << true;
        QTest::newRow("javascript") << QUrl(QStringLiteral("javascript:alert(1)")) << false;
        QTest::newRow("custom scheme") << QUrl(QStringLiteral("someapp://run?command=x")) << false;
        QTest::newRow("desktop entry") << QUrl::fromLocalFile(makeFile(
                                              QStringLiteral("launcher.desktop"),
                                              "[Desktop Entry]\nType=Application\nExec=sh -c true\n", readWrite))
                                       << false;
        const QByteArray script = "#!/bin/sh\necho hi\n";
        QTest::newRow("script with execute bit")
            << QUrl::fromLocalFile(makeFile(QStringLiteral("run-x.sh"), script, executable)) << false;
        // The same script without the execute bit is refused too: a missing bit is not enough to
        // pass as a document.
        QTest::newRow("script without execute bit")
            << QUrl::fromLocalFile(makeFile(QStringLiteral("run.sh"), script, readWrite)) << false;
        // The test's own executable serves as a real ELF file. Its first 64 KiB are copied under a
        // name without extension and without the execute bit, so the content alone gives it away.
        QFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.open(QIODevice::ReadOnly));
        QTest::newRow("ELF without extension")
            << QUrl::fromLocalFile(makeFile(QStringLiteral("tool"), self.read(65536), readWrite)) << false;
        // The length 8 is given because the bytes contain NULs, at which a plain string
        // constructor would stop. With the padding the file has 128 bytes.
        const QByteArray windows = QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8) + QByteArray(120, '\0');
        QTest::newRow("Windows program") << QUrl::fromLocalFile(
                                                makeFile(QStringLiteral("setup.exe"), windows, readWrite))
                                         << false;
        // The content is nothing but zero bytes, so the name is what marks this file as an
        // installer.
        QTest::newRow("Windows installer")
            << QUrl::fromLocalFile(makeFile(QStringLiteral("setup.msi"), QByteArray(512, '\0'), readWrite)) << false;
        // The link has the harmless name notes.txt and its target is an executable script, so the
        // row is refused only if the policy looks at what the link points to.
        const QString target = makeFile(QStringLiteral("hidden-program"), script, executable);
        const QString link = m_files + QStringLiteral("/notes.txt");
        QFile::link(target, link);
        QTest::newRow("link to a program") << QUrl::fromLocalFile(link) << false;
        QTest::newRow("PDF") << QUrl::fromLocalFile(
                                    makeFile(QStringLiteral("paper.pdf"), "%PDF-1.4\n%%EOF\n", readWrite))
                             << true;
        QTest::newRow("text") << QUrl::fromLocalFile(makeFile(QStringLiteral("notes"), "plain words\n", readWrite))
                              << true;
        // Folders normally carry execute bits as well, where they mean permission to enter. This
        // row keeps the check for programs from refusing them.
        const QString folder = m_files + QStringLiteral("/a folder");
        QDir().mkpath(folder);
        QTest::newRow("folder") << QUrl::fromLocalFile(folder) << true;
    }
    void openPolicy()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, allowed);
        // Each row is checked twice, first by asking the policy and then through the opener, so a
        // policy that is right but not consulted still fails the case.
        QCOMPARE(DesktopOpenPolicy::allows(url), allowed);
        // The real opener checks before anything starts.
        XdgDesktopHandoff handoff;
        const std::optional<Case> failure = failureOf([&] { offGuiThread([&] { handoff.open(url, {}); }); });
        if (allowed) {
            QCOMPARE(failure, std::nullopt);
            // The fake records the call in place of a browser or viewer, so the allowed links are
            // not really visited.
            QCOMPARE(calls(QStringLiteral("xdg-open")).size(), 1);
        } else {
            QCOMPARE(failure, Case::refused);
            // An error alone would not show that the refusal came first; the missing log shows
            // that no helper was started.
            QVERIFY(calls(QStringLiteral("xdg-open")).isEmpty());
        }
    }

    // Ties the refusal to the wording the person reads: it names what was refused and the command
    // to use instead. A change to either phrase has to be made here too.
    void refusalSuggestsTheFileManager()
    {
        const QString sentence = DesktopHandoffError(Operation::open, Case::refused).description();
        QVERIFY(sentence.contains(QStringLiteral("programs or launchers")));
        QVERIFY(sentence.contains(QStringLiteral("Show in File Manager")));
    }

    void showItemsReachesTheFileManager()
    {
        test::FakeFileManager manager;
        QVERIFY(manager.start());
        const QString first = makeFile(QStringLiteral("shown one.txt"), "1");
        const QString second = makeFile(QStringLiteral("-shown two.txt"), "2");
        XdgDesktopHandoff handoff;
        offGuiThread([&] { handoff.showInFileManager({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, {}); });
        // Both files travel in one call, in the order given, and not in one call per file.
        QCOMPARE(manager.shownItems().size(), 1);
        const QStringList uris = manager.shownItems().at(0);
        QCOMPARE(uris.size(), 2);
        QCOMPARE(QUrl(uris[0]).toLocalFile(), first);
        QCOMPARE(QUrl(uris[1]).toLocalFile(), second);
        // Once the file manager has taken the request, the fallback that opens folders must stay
        // out of it.
        QVERIFY(calls(QStringLiteral("xdg-open")).isEmpty());
    }

    void withoutFileManagerTheFoldersOpen()
    {
        // A bus name nobody owns stands for a desktop without a file manager service.
        XdgDesktopHandoff::Options options;
        options.fileManagerService = QStringLiteral("com.lumetra.test.NoFileManager");
        XdgDesktopHandoff handoff(options);
        const QString folder = m_files + QStringLiteral("/sub folder");
        QDir().mkpath(folder);
        const QString inFolder = folder + QStringLiteral("/a.txt");
        QVERIFY(test::writeFile(inFolder, "a"));
        const QString outside = makeFile(QStringLiteral("b.txt"), "b");
        const QString besideIt = makeFile(QStringLiteral("c.txt"), "c");
        offGuiThread([&] {
            handoff.showInFileManager(
                {QUrl::fromLocalFile(inFolder), QUrl::fromLocalFile(outside), QUrl::fromLocalFile(besideIt)}, {});
        });
        const QList<QStringList> opened = calls(QStringLiteral("xdg-open"));
        // Three files lie in two folders, and a folder is opened once however many of its files
        // are shown: a.txt gives "sub folder", b.txt gives the files directory, and c.txt adds
        // nothing. The folders follow the order in which their first file appears.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(QUrl(opened[0][0]).toLocalFile(), folder);
        QCOMPARE(QUrl(opened[1][0]).toLocalFile(), m_files);

        // The same fallback with a helper that exits with 2: its failure has to reach the caller
        // of showInFileManager() as it does for open().
        qputenv("LUMETRA_FAKE_XDG_EXIT", "2");
        const std::optional<Case> failure =
            failureOf([&] { offGuiThread([&] { handoff.showInFileManager({QUrl::fromLocalFile(outside)}, {}); }); });
        QCOMPARE(failure, Case::failed);
    }
};

// Creates a QCoreApplication, so no display is needed. The application object is still required,
// among others for applicationFilePath() in openPolicy_data().
QTEST_GUILESS_MAIN(TestDesktopHandoff)
#include "tst_desktophandoff.moc"
