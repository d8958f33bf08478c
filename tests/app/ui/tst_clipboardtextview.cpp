// test-labels: x11 gui
// The concealing text view on a real X server: its copies offer the markers and KDE's hint to other
// clients and are consumed without recording; a plain view's copies are ordinary and recorded.
#include "app/ui/ClipboardTextView.h"
#include "support/ClipboardCopyObserver.h"

#include <QApplication>
#include <QTest>

using namespace lumetra;
using test::ClipboardCopyObserver;

namespace {
QByteArray plainText(const ClipboardSnapshot &snapshot)
{
    for (const ClipboardRepresentation &representation : snapshot.items.first().representations()) {
        if (representation.typeIdentifier == QLatin1String("public.utf8-plain-text"))
            return *representation.data();
    }
    return {};
}
} // namespace

class TestClipboardTextView : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ClipboardCopyObserver> m_clipboard;

    // Copies the whole text of the view as a user would, and waits until the copy is counted.
    void copyAll(ClipboardTextView &view)
    {
        QVERIFY(m_clipboard->copied([&] {
            view.selectAll();
            view.copy();
        }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        m_clipboard = std::make_unique<ClipboardCopyObserver>();
        QVERIFY(m_clipboard->isValid());
    }
    void cleanupTestCase() { m_clipboard.reset(); }

    void concealsOnlyWhenSet_data()
    {
        QTest::addColumn<bool>("conceals");
        QTest::newRow("concealing") << true;
        QTest::newRow("plain") << false;
    }
    void concealsOnlyWhenSet()
    {
        QFETCH(bool, conceals);
        ClipboardTextView view(QStringLiteral("<p>secret <b>text</b></p>"));
        QVERIFY(!view.concealsClipboardWrites());
        view.setConcealsClipboardWrites(conceals);
        copyAll(view);

        const QByteArrayList targets = m_clipboard->offeredTargets();
        for (const QByteArray &marker : ClipboardCopyObserver::concealmentMarkers)
            QCOMPARE(targets.contains(marker), conceals);
        // The text and the rich text go out either way.
        QVERIFY(targets.contains("text/html"));
        QCOMPARE(m_clipboard->read("UTF8_STRING"), QByteArray("secret text"));
        if (conceals) {
            QCOMPARE(m_clipboard->read("org.nspasteboard.ConcealedType"), QByteArray());
            QCOMPARE(m_clipboard->read("org.nspasteboard.TransientType"), QByteArray());
            QCOMPARE(m_clipboard->read("x-kde-passwordManagerHint"), QByteArray("secret"));
        }

        // A concealed copy is consumed without recording; a plain one is recorded.
        const std::optional<ClipboardSnapshot> snapshot = m_clipboard->record();
        QCOMPARE(snapshot.has_value(), !conceals);
        if (snapshot)
            QCOMPARE(plainText(*snapshot), QByteArray("secret text"));
        QCOMPARE(m_clipboard->recorder().baseline(), m_clipboard->watcher().changeCount());
    }

    void turningConcealmentOffAppliesToTheNextCopy()
    {
        ClipboardTextView view;
        view.setPlainText(QStringLiteral("first"));
        view.setConcealsClipboardWrites(true);
        copyAll(view);
        QCOMPARE(m_clipboard->record(), std::nullopt);

        view.setPlainText(QStringLiteral("second"));
        view.setConcealsClipboardWrites(false);
        copyAll(view);
        const auto snapshot = m_clipboard->record();
        QVERIFY(snapshot);
        QCOMPARE(plainText(*snapshot), QByteArray("second"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestClipboardTextView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardtextview.moc"
