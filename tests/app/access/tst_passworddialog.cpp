// test-labels: gui
// The password dialog and the prompt that shows it: what the dialog shows (whose password, the
// item's title line, the lock) and that it is a dialog; typing and pressing OK hands the password
// over and wipes the field; Cancel and closing from elsewhere reply with nothing.
#include "app/access/DialogPasswordPrompt.h"
#include "app/access/PasswordDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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
        // Asked from a worker, as the evaluation does.
        std::thread asker([&] { prompt.ask(QStringLiteral("Access your secure item."), collector.reply()); });
        asker.join();

        QTRY_VERIFY(openDialog());
        PasswordDialog *dialog = openDialog();
        QCOMPARE(dialog->reasonLabel()->text(), QStringLiteral("Access your secure item."));
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("hunter2"));
        const auto button = pressOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
        QTest::mouseClick(dialog->buttons()->button(button), Qt::LeftButton);

        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, pressOk ? std::optional<QByteArray>("hunter2") : std::nullopt);
        QTRY_VERIFY(!openDialog());
    }

    void returnKeyAccepts()
    {
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        prompt.ask(QStringLiteral("Access your secure item."), collector.reply());
        QTRY_VERIFY(openDialog());
        QTest::keyClicks(openDialog()->passwordField(), QStringLiteral("abc"));
        QTest::keyClick(openDialog()->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(collector.replies(), 1);
        QCOMPARE(collector.password, std::optional<QByteArray>("abc"));
    }

    void closingFromAnotherThread()
    {
        DialogPasswordPrompt prompt;
        ReplyCollector collector;
        PasswordPrompt::Close close = prompt.ask(QStringLiteral("Access your secure item."), collector.reply());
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
        PasswordPrompt::Close close = prompt.ask(QStringLiteral("Access your secure item."), collector.reply());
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
