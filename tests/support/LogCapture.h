#pragma once
// Every message of the program's own log categories ("com.lumetra…"), collected while the capture
// handler is installed: for a whole test binary (`qInstallMessageHandler(LogCapture::handler)` in
// initTestCase), or for one test through a `LogCapture::Scope`, which puts the handler installed
// before it back (QTest's own, so that ignoreMessage keeps working in the other tests).
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>
#include <utility>

namespace lumetra::test {

struct LogCapture {
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QList<Message> &messages()
    {
        static QList<Message> m;
        return m;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (!category.startsWith(QLatin1String("com.lumetra")))
            return;
        std::lock_guard lock(mutex());
        messages().append({type, category, message});
    }
    // The messages collected so far, which stay collected.
    static QList<Message> collected()
    {
        std::lock_guard lock(mutex());
        return messages();
    }
    // The texts of the messages collected so far; the collection starts empty again.
    static QStringList take()
    {
        std::lock_guard lock(mutex());
        QStringList texts;
        for (const Message &message : std::exchange(messages(), {}))
            texts.append(message.text);
        return texts;
    }

    class Scope {
    public:
        Scope() : m_previous(qInstallMessageHandler(handler)) { take(); }
        ~Scope() { qInstallMessageHandler(m_previous); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QtMessageHandler m_previous;
    };
};

} // namespace lumetra::test
