// Writing and reading payloads through the encrypted container, beside `openssl enc -aes-256-ctr`
// on the same bytes in the same run. Every row reports our throughput (bytes_per_second), the best
// openssl throughput on that size ("openssl_bytes_per_second") and our share of it ("vs_openssl"; the goal is 0.7).
#include "platform/crypto/EncryptedStream.h"
#include "support/BenchmarkMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::crypto;

namespace {

// Times the encrypted container writing and reading payloads of 1 MiB and 64 MiB, and sets the
// result against openssl. The helpers keep one temporary folder, one key, one payload per size and
// one openssl figure per size in function statics, each made on first use and shared by both
// benchmarks. Each benchmark adds up its own loop time and hands it to the reporting step after
// the loop, so the openssl runs stay out of the measured time.
QTemporaryDir &workFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lumetra-bench-XXXXXX"));
    return folder;
}

// The returned reference stays valid when other sizes are added later, because std::map does not
// move its elements.
const QByteArray &payload(qsizetype size)
{
    static std::map<qsizetype, QByteArray> payloads;
    auto found = payloads.find(size);
    if (found == payloads.end())
        found = payloads.emplace(size, randomBytes(size)).first;
    return found->second;
}

QString pathFor(const char *kind, qsizetype size)
{
    return workFolder().filePath(QStringLiteral("%1-%2").arg(QLatin1String(kind)).arg(size));
}

// AES-256 takes a key of 32 bytes; the same key goes to openssl as 64 hex digits.
const SecureBytes &key()
{
    static const SecureBytes bytes(randomBytes(32));
    return bytes;
}

void writeContainer(const QString &path, const QByteArray &plain)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    {
        EncryptedStreamWriter writer(fd, key(), "history/bench.blob");
        writer.write(plain.constData(), plain.size());
        writer.finish();
    }
    ::close(fd);
}

// Overwrites the one chunk again and again until a read returns 0, so memory use does not grow
// with the payload; returns the number of plain bytes read.
qsizetype readContainer(const QString &path, QByteArray &chunk)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    qsizetype total = 0;
    {
        EncryptedStreamReader reader(fd);
        reader.open(key(), "history/bench.blob");
        while (const qsizetype count = reader.read(chunk.data(), chunk.size()))
            total += count;
    }
    ::close(fd);
    return total;
}

// The best of five runs of `openssl enc -aes-256-ctr` over a file of `size` bytes, in bytes per
// second; measured once per size and process.
double opensslThroughput(qsizetype size)
{
    static std::map<qsizetype, double> measured;
    if (const auto found = measured.find(size); found != measured.end())
        return found->second;
    const QString plain = pathFor("openssl-plain", size);
    QFile file(plain);
    // A failure returns 0 without storing it, so the next call for this size tries again.
    if (!file.open(QIODevice::WriteOnly) || file.write(payload(size)) != size)
        return 0;
    // Closing flushes QFile's buffer before openssl opens the file by its path.
    file.close();
    const QStringList arguments{QStringLiteral("enc"),  QStringLiteral("-aes-256-ctr"),
                                QStringLiteral("-K"),   QString::fromLatin1(key().bytes().toHex()),
                                QStringLiteral("-iv"),  QStringLiteral("00000000000000000000000000000000"),
                                QStringLiteral("-in"),  plain,
                                QStringLiteral("-out"), pathFor("openssl-sealed", size)};
    qint64 best = 0;
    for (int run = 0; run < 5; ++run) {
        QProcess openssl;
        QElapsedTimer timer;
        // The clock starts before the process does, so openssl's start-up counts too and weighs
        // more on the small size.
        timer.start();
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return 0;
        const qint64 elapsed = timer.nsecsElapsed();
        if (best == 0 || elapsed < best)
            best = elapsed;
    }
    // Bytes over nanoseconds, scaled to seconds: 67,108,864 bytes in 50,000,000 ns give
    // 1,342,177,280 bytes per second.
    return measured[size] = double(size) * 1e9 / double(best);
}

// `spent` covers all iterations, so the bytes are multiplied to match: 10 iterations of 1 MiB in
// 20 ms are 524,288,000 bytes per second, a share of 0.5 if openssl reaches 1,048,576,000.
void report(benchmark::State &state, qsizetype size, std::chrono::nanoseconds spent)
{
    const auto bytes = double(size) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    const double openssl = opensslThroughput(size);
    state.counters["openssl_bytes_per_second"] =
        benchmark::Counter(openssl, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    // Zero when openssl could not be run; then no share is reported.
    if (openssl > 0 && spent.count() > 0)
        state.counters["vs_openssl"] = bytes * 1e9 / double(spent.count()) / openssl;
}

void BM_ContainerWrite(benchmark::State &state)
{
    const auto size = qsizetype(state.range(0));
    const QByteArray &plain = payload(size);
    const QString path = pathFor("write", size);
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writeContainer(path, plain);
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, size, spent);
}

void BM_ContainerRead(benchmark::State &state)
{
    const auto size = qsizetype(state.range(0));
    const QString path = pathFor("read", size);
    // Written before the loop, so that only reading is timed.
    writeContainer(path, payload(size));
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readContainer(path, chunk));
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, size, spent);
}

} // namespace

// Real time, since CPU time would leave out waiting for the disk.
BENCHMARK(BM_ContainerWrite)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContainerRead)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
