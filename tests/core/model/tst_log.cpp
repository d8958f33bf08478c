// The logger: level mapping, the producer running exactly once, fixed texts and "%" safety.
#include "core/model/Log.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QTest>
#include <optional>

using namespace lumetra;
using lumetra::test::LogCapture;

namespace {

// The messages logged since the test began.
QList<LogCapture::Message> captured()
{
    return LogCapture::collected();
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

    std::optional<LogCapture::Scope> m_log;

private Q_SLOTS:
    void init()
    {
        m_log.emplace();
        QLoggingCategory::setFilterRules(QStringLiteral("com.lumetra.mac.*=true"));
    }

    void cleanup()
    {
        m_log.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    void levels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::newRow("debug") << int(LogLevel::debug) << int(QtDebugMsg);
        QTest::newRow("info") << int(LogLevel::info) << int(QtInfoMsg);
        QTest::newRow("warn") << int(LogLevel::warn) << int(QtCriticalMsg);
        QTest::newRow("error") << int(LogLevel::error) << int(QtCriticalMsg);
    }

    void levels()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        log(LogLevel(level), [] { return QStringLiteral("m"); });
        QCOMPARE(captured().size(), 1);
        QCOMPARE(int(captured().at(0).type), type);
        QCOMPARE(captured().at(0).category, QStringLiteral("com.lumetra.mac.app"));
    }

    void producerRunsOnceEvenWhenDisabled()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.lumetra.mac.app.debug=false"));
        int calls = 0;
        log(LogLevel::debug, [&] {
            ++calls;
            return QStringLiteral("hidden");
        });
        QCOMPARE(calls, 1);
        QVERIFY(captured().isEmpty());

        log(LogLevel::error, [&] {
            ++calls;
            return QStringLiteral("shown");
        });
        QCOMPARE(calls, 2);
        QCOMPARE(captured().size(), 1);
    }

    void textIsNeverAFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("percent") << QStringLiteral("100% %s %n %d");
        QTest::newRow("empty") << QString();
        QTest::newRow("unicode") << QStringLiteral("naïve ✓");
    }

    void textIsNeverAFormat()
    {
        QFETCH(QString, text);
        logMessage(LogLevel::error, text);
        QCOMPARE(captured().size(), 1);
        QCOMPARE(captured().at(0).text, text);
    }

    void fixedMessages()
    {
        const FileError error(FileErrorCode::fileReadCorruptFile);
        logEntryNotRecorded(LogLevel::error, error);
        logTemporaryFilesNotCleaned(LogLevel::warn);
        logPreviewFileNotRemoved(LogLevel::warn);
        logUnusedResourcesNotRemoved(LogLevel::warn, error);
        QCOMPARE(captured().size(), 4);
        QCOMPARE(captured().at(0).text, QStringLiteral("Could not record clipboard entry: fileReadCorruptFile"));
        QCOMPARE(captured().at(1).text,
                 QStringLiteral("Could not clean temporary clipboard files; cleanup will retry on the next startup."));
        QCOMPARE(captured().at(2).text, QStringLiteral("Could not remove a temporary preview file."));
        QCOMPARE(captured().at(3).text,
                 QStringLiteral("Could not remove unused clipboard resources: fileReadCorruptFile"));
    }

    void recordingCategory()
    {
        log(recordingLog(), LogLevel::info, [] { return QStringLiteral("r"); });
        QCOMPARE(captured().size(), 1);
        QCOMPARE(captured().at(0).category, QStringLiteral("com.lumetra.mac.recording"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
