// test-labels: gui
// The password dialog and the prompt that shows it: what the dialog shows (whose password, the
// item's title line, the lock) and that it is a dialog; typing and pressing OK hands the password
// over and wipes the field, and the dialog waits until the asker closes it or asks again; Cancel
// and closing from elsewhere reply with nothing. Over real PAM (a service that knows one password):
// wrong passwords keep the one dialog open with "Sorry, try again." under the emptied field, up to
// three attempts.
#include "app/access/DialogPasswordPrompt.h"
#include "app/access/PasswordDialog.h"
#include "platform/auth/AuthenticationContext.h"
#include "support/PamServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace lumetra;

namespace {

// Collects the prompt's one reply, which may come from any thread.
struct ReplyCollector {
    std::mutex mutex;
    int count = 0;
    std::optional<QByteArray> password;

    PasswordPrompt::Reply reply()
    {
        return [this](std::optional<crypto::SecureBytes> value) {
            std::lock_guard lock(mutex);
            ++count;
            password = value ? std::optional<QByteArray>(value->bytes()) : std::nullopt;
        };
    }
    int replies()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

PasswordDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<PasswordDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

int openDialogCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<PasswordDialog *>(widget) && widget->isVisible() ? 1 : 0;
    return count;
}

} // namespace

class TestPasswordDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takingThePasswordWipesTheField()
    {
        PasswordDialog dialog(QStringLiteral("Access your secure item."));
        QTest::keyClicks(dialog.passwordField(), QStringLiteral("pass"));
        dialog.passwordField()->insert(QStringLiteral("wörd")); // key clicks are ASCII only
        // Shares the field's buffer, as every copy the field handed out would.
        const QString shared = dialog.passwordField()->text();
        QCOMPARE(dialog.takePassword().bytes(), QStringLiteral("passwörd").toUtf8());
        QVERIFY(dialog.passwordField()->text().isEmpty());
        QCOMPARE(shared, QString(8, QChar(u'\0')));
    }

    void whatItShows()
    {
        PasswordDialog dialog(QStringLiteral("Access your secure item."), nullptr,
                              QStringLiteral("Meeting notes\nsecond line"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Whose password, from the account database rather than the environment.
        const QString account = PasswordDialog::accountName();
        QVERIFY(!account.isEmpty());
        QCOMPARE(dialog.headingLabel()->text(), QStringLiteral("Enter the login password of %1").arg(account));
        QCOMPARE(dialog.subjectLabel()->text(), QStringLiteral("Meeting notes"));
        QVERIFY(dialog.subjectLabel()->isVisible());
        const auto *lock = dialog.findChild<QLabel *>(QStringLiteral("lockSymbol"));
        QVERIFY(lock && !lock->pixmap().isNull());
        // A dialog: a title and a close button, nothing to minimize or maximize.
        const Qt::WindowFlags flags = dialog.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // Without an item, no title line.
        PasswordDialog plain(QStringLiteral("Access your secure item."));
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(!plain.subjectLabel()->isVisible());
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("pressOk");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void buttons()
    {
        QFETCH(bool, pressOk);
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        PasswordPrompt::Asked asked;
        // Asked from a worker, as the evaluation does.
        std::thread asker([&] { asked = prompt.ask(QStringLiteral("Access your secure item."), collector.reply()); });
        asker.join();

        QTRY_VERIFY(openDialog());
        PasswordDialog *dialog = openDialog();
        QCOMPARE(dialog->reasonLabel()->text(), QStringLiteral("Access your secure item."));
        // A dialog with a title and a close button, no minimise or maximise button.
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("hunter2"));
        const auto button = pressOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
        QTest::mouseClick(dialog->buttons()->button(button), Qt::LeftButton);

        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, pressOk ? std::optional<QByteArray>("hunter2") : std::nullopt);
        if (pressOk) {
            // The password is checked while the dialog waits, its field emptied and read-only.
            QCOMPARE(openDialog(), dialog);
            QVERIFY(dialog->isChecking());
            QVERIFY(dialog->passwordField()->text().isEmpty());
            QVERIFY(dialog->passwordField()->isReadOnly());
            QVERIFY(!dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
            asked.close();
        }
        QTRY_VERIFY(!openDialog());
        QCOMPARE(collector.replies(), 1);
    }

    void returnKeyAccepts()
    {
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        const PasswordPrompt::Asked asked = prompt.ask(QStringLiteral("Access your secure item."), collector.reply());
        QTRY_VERIFY(openDialog());
        QTest::keyClicks(openDialog()->passwordField(), QStringLiteral("abc"));
        QTest::keyClick(openDialog()->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, std::optional<QByteArray>("abc"));
        // Return again while the password is checked takes nothing more.
        QTest::keyClick(openDialog()->passwordField(), Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(collector.replies(), 1);
        asked.close();
        QTRY_VERIFY(!openDialog());
    }

    // A wrong password keeps the one dialog open, says so under the emptied field and takes the
    // next; the right one on the second or third attempt verifies, a third wrong one fails as a
    // single wrong one did before. Typed and checked as the application does: keys into the
    // dialog, the evaluation on a worker, PAM behind it.
    void wrongPasswordsInOneDialog_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("verified");
        QTest::newRow("wrong, wrong, right") << QStringList{"wrong", "hunter2", "secret"} << true;
        QTest::newRow("wrong, right") << QStringList{"wrong", "secret"} << true;
        QTest::newRow("three wrong") << QStringList{"wrong", "hunter2", "secret!"} << false;
    }

    void wrongPasswordsInOneDialog()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, verified);
        test::PamServices pam;
        QVERIFY(pam.isValid());
        AuthenticationContext context(
            pam.settings(QStringLiteral("test-secret"), std::make_shared<DialogPasswordPrompt>()));
        using Code = AuthenticationError::Code;
        std::future<std::optional<Code>> evaluation =
            std::async(std::launch::async, [&context]() -> std::optional<Code> {
                try {
                    context.evaluatePassword(QStringLiteral("Access your secure item."));
                    return std::nullopt;
                } catch (const AuthenticationError &error) {
                    return error.code();
                }
            });
        const auto ended = [&evaluation] {
            return evaluation.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };

        QTRY_VERIFY(openDialog());
        const QPointer<PasswordDialog> dialog = openDialog();
        QVERIFY(!dialog->retryLabel()->isVisible());
        for (qsizetype attempt = 0; attempt < typed.size(); ++attempt) {
            QTest::keyClicks(dialog->passwordField(), typed.at(attempt));
            QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
            // The typed text leaves the field as it is handed over.
            QVERIFY(dialog->passwordField()->text().isEmpty());
            if (attempt + 1 == typed.size())
                break;
            QTRY_VERIFY(dialog && dialog->retryLabel()->isVisible());
            QCOMPARE(dialog->retryLabel()->text(), QStringLiteral("Sorry, try again."));
            QCOMPARE(dialog->retryLabel()->textFormat(), Qt::PlainText);
            QVERIFY(dialog->passwordField()->text().isEmpty());
            QVERIFY(!dialog->passwordField()->isReadOnly());
            QVERIFY(dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
            QVERIFY(!ended());
            QCOMPARE(openDialogCount(), 1);
        }
        QTRY_VERIFY(ended());
        QCOMPARE(evaluation.get(), verified ? std::nullopt : std::optional(Code::authenticationFailed));
        QTRY_VERIFY(!openDialog());
        QVERIFY(!dialog || dialog->passwordField()->text().isEmpty());
    }

    // Cancel while a wrong password is checked ends the evaluation as the user's cancellation.
    void cancelWhileChecking()
    {
        test::PamServices pam;
        QVERIFY(pam.isValid());
        AuthenticationContext context(
            pam.settings(QStringLiteral("test-secret"), std::make_shared<DialogPasswordPrompt>()));
        using Code = AuthenticationError::Code;
        std::future<std::optional<Code>> evaluation =
            std::async(std::launch::async, [&context]() -> std::optional<Code> {
                try {
                    context.evaluatePassword(QStringLiteral("Access your secure item."));
                    return std::nullopt;
                } catch (const AuthenticationError &error) {
                    return error.code();
                }
            });
        QTRY_VERIFY(openDialog());
        PasswordDialog *dialog = openDialog();
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("wrong"));
        QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
        QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        // The evaluation learns of it through the GUI thread: wait without blocking it.
        QTRY_VERIFY(evaluation.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QCOMPARE(evaluation.get(), std::optional(Code::userCancel));
        QTRY_VERIFY(!openDialog());
    }

    void closingFromAnotherThread()
    {
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        PasswordPrompt::Close close = prompt.ask(QStringLiteral("Access your secure item."), collector.reply()).close;
        QTRY_VERIFY(openDialog());
        QTest::keyClicks(openDialog()->passwordField(), QStringLiteral("typed"));
        std::thread closer([&] { close(); });
        closer.join();
        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, std::nullopt);
        QTRY_VERIFY(!openDialog());
        close(); // harmless afterwards
    }

    void closedBeforeShown()
    {
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        PasswordPrompt::Close close = prompt.ask(QStringLiteral("Access your secure item."), collector.reply()).close;
        close();
        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, std::nullopt);
        // The show posted by the prompt has been delivered now, and it showed nothing.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!openDialog());
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
