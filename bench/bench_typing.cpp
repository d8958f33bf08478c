// bench-labels: desktop
// Typing into another program on the test desktop (openbox): lumetra_typingtarget's text field takes
// the keys of `SynthesizedTyping` over the X11 window system (`X11TypingBackend`) at interval 0 (no
// pause between keys), from the request until the target holds the exact text.
//
// BM_TypeAscii: 1,000 ASCII characters (letters, digits, punctuation, spaces) on the us layout.
// BM_TypeMissing: 300 characters the us layout lacks (Greek, CJK, emoji), more distinct ones than
// the spare keycodes, so that remapped keycodes are given new keysyms during the run.
// Counter: chars_per_s. Goal: at least 100 characters per second each, text exact.
#include "app/typing/SynthesizedTyping.h"
#include "app/typing/X11TypingBackend.h"
#include "platform/support/Clock.h"
#include "platform/x11/X11TypingTarget.h"

#include "support/BenchmarkMain.h"

#include "../tools/typingtarget/TypingTargetClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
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
    const QString words =
        QStringLiteral("The quick brown fox, 12 lazy dogs & 3 cats: \"jump!\" (over) [the] {fence}? ");
    QString text;
    while (text.size() < 1000)
        text += words;
    return text.left(1000);
}

QString missingText()
{
    QString text;
    for (int i = 0; i < 100; ++i) {
        text += QChar(0x03B1 + i % 25);                                                           // Greek
        text += QChar(0x4E00 + i);                                                                // CJK
        text += QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F600 + i % 64)}.data(), 1); // emoji
    }
    return text;
}

// Asks the window manager until the target's window is the active one.
bool activate(const RunningApp &app)
{
    X11TypingTarget target;
    const auto deadline = Clock::system()->now() + std::chrono::seconds(10);
    while (Clock::system()->now() < deadline) {
        const std::optional<RunningApp> now = target.current();
        if (now && now->window == app.window)
            return true;
        target.activate(app);
        QCoro::waitFor(QCoro::sleepFor(50ms));
    }
    return false;
}

// Types the whole text through a request; the failure's sentence, or how the run ended when it
// did not succeed.
QCoro::Task<std::optional<std::string>> typeAll(SynthesizedTyping *typing, RunningApp target, QString text)
{
    std::optional<std::string> failure;
    SynthesizedTyping::Request request;
    request.text = std::move(text);
    request.target = target;
    const QMetaObject::Connection failed = QObject::connect(
        typing, &SynthesizedTyping::failed,
        [&failure](const QString &message, const CancellationToken &) { failure = message.toStdString(); });
    typing->type(std::move(request));
    const SynthesizedTyping::Ending ending = co_await qCoro(typing, &SynthesizedTyping::runEnded);
    QObject::disconnect(failed);
    if (!failure && ending != SynthesizedTyping::Ending::succeeded)
        failure = "the run was cancelled";
    co_return failure;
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
        SynthesizedTyping typing(SynthesizedTyping::Services{std::make_unique<X11TypingBackend>()});
        const RunningApp target{s.target.window(), s.target.pid(), QString()};
        if (!activate(target)) {
            state.SkipWithError("the target did not become active");
            return;
        }
        const auto start = Clock::system()->now();
        if (const auto failed = QCoro::waitFor(typeAll(&typing, target, text))) {
            state.SkipWithError(failed->c_str());
            return;
        }
        if (!s.target.waitFor(text, 60000)) {
            state.SkipWithError("the target's text is not the typed one");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::system()->now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["chars_per_s"] = double(text.toUcs4().size()) / seconds;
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
