// lumetra_typingtarget: a small window that receives typed text, for the typing tests and the typing
// benchmark. It shows a QPlainTextEdit, or with --raw a view that appends each key event's text as
// it comes (Qt's text widgets drop format characters). Commands arrive on standard input, one per
// line, and answers leave on standard output:
//   text              → "text <base64 of the UTF-8 text>"
//   clear             → "cleared"
//   expect <base64>   → "matched" as soon as the text equals the given one
//   stall <ms>        → "stalling"; the next key event then holds the event loop for that long
//   quit              → the window closes and the program ends (no answer)
// Once the window is on screen it prints "ready <window id>".
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Appends the text of every key press, control characters and format characters included.
class RawKeyView : public QWidget {
public:
    RawKeyView() { setFocusPolicy(Qt::StrongFocus); }
    QString text;
    std::function<void()> changed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        text += event->text();
        update();
        changed();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::TextWrapAnywhere, text.right(2000));
    }
};

class Target : public QWidget {
public:
    explicit Target(bool raw)
    {
        setWindowTitle(QStringLiteral("Lumetra typing target"));
        resize(500, 400);
        auto *layout = new QVBoxLayout(this);
        if (raw) {
            m_raw = new RawKeyView;
            m_raw->changed = [this] { check(); };
            layout->addWidget(m_raw);
            m_raw->setFocus();
        } else {
            m_edit = new QPlainTextEdit;
            QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, [this] { check(); });
            layout->addWidget(m_edit);
            m_edit->setFocus();
        }
        qApp->installEventFilter(this);
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] { announce(); });
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        QObject::connect(m_input, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

    void announce()
    {
        if (m_announced || !windowHandle() || !windowHandle()->isExposed())
            return;
        m_announced = true;
        answer("ready " + QByteArray::number(quint64(winId())));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && m_stall) {
            // Stands for an application that is busy while keys arrive.
            QThread::msleep(*std::exchange(m_stall, std::nullopt));
        }
        if (event->type() == QEvent::Expose || event->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, this, [this] { announce(); });
        return QWidget::eventFilter(watched, event);
    }

private:
    QString text() const { return m_raw ? m_raw->text : m_edit->toPlainText(); }

    void check()
    {
        if (m_expected && text() == *m_expected) {
            m_expected.reset();
            answer("matched");
        }
    }

    void readCommands()
    {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // The test ended: so does the target.
            m_input->setEnabled(false);
            qApp->quit();
            return;
        }
        m_pending.append(buffer, count);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            run(line);
        }
    }

    void run(const QByteArray &line)
    {
        const qsizetype space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (command == "text") {
            answer("text " + text().toUtf8().toBase64());
        } else if (command == "clear") {
            if (m_raw)
                m_raw->text.clear();
            else
                m_edit->clear();
            answer("cleared");
        } else if (command == "expect") {
            m_expected = QString::fromUtf8(QByteArray::fromBase64(argument));
            check();
        } else if (command == "stall") {
            m_stall = argument.toULong();
            answer("stalling");
        } else if (command == "quit") {
            m_input->setEnabled(false);
            qApp->quit();
        }
    }

    QPlainTextEdit *m_edit = nullptr;
    RawKeyView *m_raw = nullptr;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_pending;
    std::optional<QString> m_expected;
    std::optional<unsigned long> m_stall;
    bool m_announced = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool raw = app.arguments().contains(QStringLiteral("--raw"));
    Target target(raw);
    target.show();
    target.activateWindow();
    target.raise();
    return app.exec();
}
