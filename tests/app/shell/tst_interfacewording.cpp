// Nothing a person reads names another system's interface ("Accessibility", "Grant", "⌘", "macOS",
// "System Settings"): not a text of the string tables (every string literal of the sources, where
// the interface texts are their own keys, and every entry of the translation files), not a sentence
// of typing, and not a text of the typing window and the Typing settings page in each of their
// states (a Wayland session, an X server without XTest, typing available, the help opened, the
// help that could not be opened). The finder itself is shown catching each word.
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/settings/TypingSettingsView.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/typing/SynthesizedTyping.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeClipboardProvider.h"
#include "support/InterfaceWording.h"
#include "support/SettingsPageRig.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

// The project's root, from the test data folder (tests/data).
QString projectRoot()
{
    // With LUMETRA_TEST_DATA set to /work/tests/data this gives /work. If the variable is missing
    // the path does not lead to the project, which stringTables() notices by looking for a known
    // source file first.
    return QDir::cleanPath(qEnvironmentVariable("LUMETRA_TEST_DATA") + QStringLiteral("/../.."));
}

// The contents of the C++ string literals of one source line (raw strings aside), without the
// include lines.
QStringList stringLiterals(const QString &line)
{
    // Inside the quotes the pattern takes either a plain character or a backslash together with
    // the character after it, so an escaped quote does not end the literal. A line holding "a\"b"
    // and "c" gives two texts. They stay as written in the source, with their escapes.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList found;
    // The quoted path of an include is not a text, and counting it would also inflate the number
    // of literals that stringTables() checks.
    if (line.trimmed().startsWith(QLatin1String("#include")))
        return found;
    for (auto it = literal.globalMatch(line); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

// The permission model's functions: access as set, the help opened or not.
struct TypingSystem {
    // The tests fill this struct by position, as in TypingSystem{available, helpOpens}, so
    // swapping the two fields would silently swap their meaning.
    bool available = false;
    bool helpOpens = true;

    // The lambdas keep a pointer to this object and read its fields when they are called, so it
    // has to outlive the model that receives them. Both tests declare it before the model for that
    // reason.
    AccessibilityPermissionModel::Functions functions()
    {
        AccessibilityPermissionModel::Functions f;
        f.checkAccess = [this] { return available; };
        f.needsFirstRequest = []() -> QCoro::Task<bool> { co_return false; };
        f.promptForAccess = [] {};
        f.openSettings = [this]() -> QCoro::Task<bool> { co_return helpOpens; };
        f.onRestart = []() -> QCoro::Task<> { co_return; };
        f.helpPage = QStringLiteral("/usr/share/lumetra/help/typing.html");
        return f;
    }
};

} // namespace

class TestInterfaceWording : public QObject {
    Q_OBJECT

    void states()
    {
        // The rows are shared by the window's and the page's tests. This function stands outside
        // the private slots, so Qt Test does not run it as a test.
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("available");
        // helpOpened says whether the test asks for the help, helpOpens whether that attempt
        // succeeds. The tests expect an error exactly when helpOpens is false, so a row with
        // helpOpens false needs helpOpened true: without an attempt there would be no error to
        // find.
        QTest::addColumn<bool>("helpOpened");
        QTest::addColumn<bool>("helpOpens");
        QTest::newRow("wayland") << true << false << false << true;
        QTest::newRow("wayland, help opened") << true << false << true << true;
        QTest::newRow("no XTest") << false << false << false << true;
        QTest::newRow("no XTest, help opened") << false << false << true << true;
        QTest::newRow("available") << false << true << false << true;
        QTest::newRow("available, help not opened") << false << true << true << false;
        QTest::newRow("no XTest, help not opened") << false << false << true << false;
    }

private Q_SLOTS:
    void cleanup()
    {
        // Qt Test calls this after each test function and each data row, so a Wayland session set
        // by one row cannot leak into the next.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
    }

    void theFinderCatchesEachWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("accessibility") << "Allow Accessibility Access" << QStringList{"Accessibility"};
        QTest::newRow("grant") << "Grant Access…" << QStringList{"Grant"};
        QTest::newRow("command key") << "Press ⌘V" << QStringList{"⌘"};
        QTest::newRow("mac") << "Requires macOS 14" << QStringList{"macOS"};
        QTest::newRow("settings") << "Open System Settings." << QStringList{"System Settings"};
        // The lists are compared in order, so the finder has to report Grant before System
        // Settings here.
        QTest::newRow("two") << "Grant it in System Settings" << QStringList{"Grant", "System Settings"};
        // Whole words count, and so does their case: Granted and AccessibilityPermission merely
        // contain a listed word, and the lower-case system settings is ordinary English.
        QTest::newRow("parts of words") << "Granted; AccessibilityPermission; the system settings" << QStringList{};
        QTest::newRow("linux") << "Typing into other apps isn’t available in a Wayland session." << QStringList{};
    }
    void theFinderCatchesEachWord()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(test::foreignWordsIn(text), words);
    }

    // Every string literal of the sources and every text of the translation files.
    void stringTables()
    {
        const QDir root(projectRoot());
        // Iterating over a missing folder yields nothing and raises no error, so the root is
        // proved first.
        QVERIFY2(QFileInfo(root.filePath(QStringLiteral("src/app/ui/InterfaceStrings.cpp"))).isFile(),
                 qPrintable(root.path()));
        // Faults are collected and reported together at the end, so one run shows all the places
        // to change.
        QStringList faults;
        qsizetype literals = 0;
        for (QDirIterator it(root.filePath(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            int number = 0;
            while (!file.atEnd()) {
                // The sources are decoded as UTF-8, without which a sign such as ⌘ would not be
                // recognised.
                const QString line = QString::fromUtf8(file.readLine());
                ++number;
                for (const QString &text : stringLiterals(line)) {
                    ++literals;
                    // A fault reads like src/app/x.cpp:12: text. The literal is filled in last, so
                    // a %1 inside it is not taken for a placeholder.
                    if (!test::foreignWordsIn(text).isEmpty())
                        faults.append(QStringLiteral("%1:%2: %3")
                                          .arg(root.relativeFilePath(file.fileName()))
                                          .arg(number)
                                          .arg(text));
                }
            }
        }
        // The sources were read (the interface texts are their own keys).
        QVERIFY(literals > 1000);
        for (QDirIterator it(root.filePath(QStringLiteral("resources/translations")), {QStringLiteral("*.ts")},
                             QDir::Files);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString table = QString::fromUtf8(file.readAll());
            // A file without a single translation element would pass unread, so it counts as a
            // failure.
            QVERIFY(table.contains(QLatin1String("<translation")));
            // The second group takes the text up to the next tag, so <source>Grant it</source>
            // gives "Grant it". Plural forms sit in numerusform elements of their own and are
            // matched one by one.
            static const QRegularExpression entry(QStringLiteral("<(source|translation|numerusform)>([^<]*)<"));
            for (auto match = entry.globalMatch(table); match.hasNext();) {
                const QString text = match.next().captured(2);
                if (!test::foreignWordsIn(text).isEmpty())
                    faults.append(root.relativeFilePath(file.fileName()) + QStringLiteral(": ") + text);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void typingSentences()
    {
        // The unavailable text is fetched once under each session type, since the sentence may
        // depend on it. The Wayland one is kept in a variable while the variable in the
        // environment goes back to x11.
        qputenv("XDG_SESSION_TYPE", "wayland");
        const QString wayland = AccessibilityPermissionModel::unavailableText();
        qputenv("XDG_SESSION_TYPE", "x11");
        for (const QString &sentence :
             {SynthesizedTyping::focusTextFieldText(), SynthesizedTyping::typingFailedText(),
              SynthesizedTyping::releaseKeysText(), AccessibilityPermissionModel::unavailableText(), wayland,
              AccessibilityPermissionModel::settingsErrorText(QStringLiteral("/usr/share/lumetra/help/typing.html")),
              AccessibilityPermissionModel::settingsErrorText(QString()),
              AccessibilityPermissionModel::restartErrorText()})
            QVERIFY2(test::foreignWordsIn(sentence).isEmpty(), qPrintable(sentence));
    }

    void typingWindow_data() { states(); }
    void typingWindow()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, available);
        QFETCH(bool, helpOpened);
        QFETCH(bool, helpOpens);
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        TypingSystem system{available, helpOpens};
        AccessibilityPermissionModel model(system.functions(), std::make_shared<test::TestClock>());
        AccessibilityPermissionExplanation window(&model, {});
        model.present();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // waitFor() returns when the attempt has finished, so the error, if there is one, is
        // already set for the comparison below.
        if (helpOpened)
            QCoro::waitFor(model.openAccessibilitySettings());
        QCOMPARE(model.settingsError().has_value(), !helpOpens);
        const QStringList texts = test::interfaceTexts(&window);
        // Shows that the collector really reaches the window's labels; otherwise an empty list of
        // foreign texts would prove nothing.
        QVERIFY(texts.contains(window.explanationLabel()->text()));
        QVERIFY2(test::foreignTexts(&window).isEmpty(),
                 qPrintable(test::foreignTexts(&window).join(QLatin1Char('\n'))));
    }

    void typingPage_data() { states(); }
    void typingPage()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, available);
        QFETCH(bool, helpOpened);
        QFETCH(bool, helpOpens);
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        TypingSystem system{available, helpOpens};
        AccessibilityPermissionModel model(system.functions(), std::make_shared<test::TestClock>());
        // The settings file lives in a temporary folder, away from the user's own. The folder is
        // declared before the defaults, so it is removed after they are gone.
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        WorkerPool pool(QStringLiteral("wording-test"), 1);
        KeycodeTypingAppsModel keycodeApps(defaults, std::make_shared<test::FakeClipboardProvider>(), pool);
        test::SettingsPageRig rig;
        {
            // The page has a block of its own, so it is destroyed before the pool is drained,
            // while the models it points to are still alive.
            TypingSettingsView page(&model, &keycodeApps, 0, defaults, rig.services(), {});
            page.resize(640, 900);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            if (helpOpened)
                QCoro::waitFor(model.openAccessibilitySettings());
            // The error line and the unavailable label exist just in the states that need them. In
            // the row "available, help not opened" the page has the first and lacks the second.
            QCOMPARE(bool(page.errorLine()), !helpOpens);
            QCOMPARE(bool(page.unavailableLabel()), !available);
            QVERIFY2(test::foreignTexts(&page).isEmpty(),
                     qPrintable(test::foreignTexts(&page).join(QLatin1Char('\n'))));
        }
        // Work still in the pool is finished first, then events already posted are delivered,
        // while the models and the defaults they may concern still exist.
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

QTEST_MAIN(TestInterfaceWording)
#include "tst_interfacewording.moc"
