// bench-labels: desktop
// Typing into another program on the test desktop (openbox): lumetra_typingtarget's text field takes
// the keys of `X11KeyInjector` at interval 0 (no pause between keys), from the first key until the
// target holds the exact text.
//
// BM_TypeAscii: 1,000 ASCII characters (letters, digits, punctuation, spaces) on the us layout.
// BM_TypeMissing: 300 characters the us layout lacks (Greek, CJK, emoji), more distinct ones than
// the spare keycodes, so that remapped keycodes are given new keysyms during the run.
// Counters: chars_per_s; restore_ms, from the run's end until every remap was undone (the wait for
// the target's answer to the ping sent after the last key, and the write). Goal: at least 100
// characters per second each, text exact.
#include "platform/support/Clock.h"
#include "platform/x11/X11KeyInjector.h"

#include "support/BenchmarkMain.h"

#include "../tools/typingtarget/TypingTargetClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace lumetra;
using namespace std::chrono_literals;

QString asciiText()
{
    const QString words = QStringLiteral("The quick brown fox, 12 lazy dogs & 3 cats: \"jump!\" (over) [the] {fence}? ");
    QString text;
    while (text.size() < 1000)
        text += words;
    return text.left(1000);
}

QString missingText()
{
    QString text;
    for (int i = 0; i < 100; ++i) {
        text += QChar(0x03B1 + i % 25); // Greek
        text += QChar(0x4E00 + i);      // CJK
        text += QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F600 + i % 64)}.data(), 1); // emoji
    }
    return text;
}

// Types the whole text; the error's text when it failed.
QCoro::Task<std::optional<std::string>> typeAll(X11KeyInjector *injector, QString text)
{
    try {
        X11KeyInjector::Run run = co_await injector->begin(text);
        for (qsizetype i = 0; i < injector->unitCount(); ++i)
            co_await injector->postUnit(i);
    } catch (const std::exception &error) {
        co_return std::string(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> restore(X11KeyInjector *injector)
{
    co_await injector->restoreRemaps();
    co_return true;
}

struct Setup {
    typingtarget::Client target;
    std::optional<std::string> error;
    Setup()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            error = "no X display";
        else if (!target.start())
            error = "the typing target did not start";
    }
};

// Made by main once the application object exists, and ended before it goes.
std::unique_ptr<Setup> g_setup;

Setup &setup()
{
    if (!g_setup)
        g_setup = std::make_unique<Setup>();
    return *g_setup;
}

void typeText(benchmark::State &state, const QString &text)
{
    Setup &s = setup();
    if (s.error) {
        state.SkipWithError(s.error->c_str());
        return;
    }
    for (auto _ : state) {
        if (!s.target.clear()) {
            state.SkipWithError("the target did not answer");
            return;
        }
        X11KeyInjector injector;
        const auto start = Clock::system()->now();
        if (const auto failed = QCoro::waitFor(typeAll(&injector, text))) {
            state.SkipWithError(failed->c_str());
            return;
        }
        if (!s.target.waitFor(text, 60000)) {
            state.SkipWithError("the target's text is not the typed one");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::system()->now() - start).count();
        const auto ended = Clock::system()->now();
        QCoro::waitFor(restore(&injector));
        state.SetIterationTime(seconds);
        state.counters["chars_per_s"] = double(text.toUcs4().size()) / seconds;
        state.counters["restore_ms"] = std::chrono::duration<double, std::milli>(Clock::system()->now() - ended).count();
    }
}

void BM_TypeAscii(benchmark::State &state)
{
    typeText(state, asciiText());
    state.SetLabel("1000 ASCII characters");
}

void BM_TypeMissing(benchmark::State &state)
{
    typeText(state, missingText());
    state.SetLabel("300 characters missing from us");
}

} // namespace

BENCHMARK(BM_TypeAscii)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TypeMissing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int status = lumetra::bench::runBenchmarks(argc, argv);
    g_setup.reset();
    return status;
}
