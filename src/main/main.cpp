// Lumetra's entry point: answers the command line (CommandLine), sets up the Qt application for the
// X11 session, makes sure it is the only running copy, starts telemetry, then brings up the
// application object (delegate, model, tray and windows) and runs until the user quits, the session
// ends or a termination signal arrives. Every quit goes through the delegate, which waits for the
// model's stop.
#include "CommandLine.h"
#include "LumetraApp.h"

#include "app/access/DialogFingerprintPrompt.h"
#include "app/access/DialogPasswordPrompt.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LumetraScenes.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/LegibleStyle.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/session/SingleInstance.h"
#include "platform/session/UnixSignalWatcher.h"

#include <QApplication>
#include <QByteArray>
#include <QStyleFactory>
#include <malloc.h>

int main(int argc, char *argv[])
{
    // Blocks of 1 MiB and more get pages of their own, which go back to the system when freed,
    // and only the pages written are resident. Setting the threshold fixes it: by default the
    // allocator raises it to the size of every such block freed, so that the next ones of that
    // size (a long history's list, the mirror's copy at the open) land on the heap and stay
    // resident as free memory after they are freed. Smaller blocks (a large text read in a search)
    // stay on the heap, where they are reused without a system call.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);

    // The command line is answered before any GUI object exists: --help and --version work without
    // a display, a wrong option gets the usage, and a missing display is said in one sentence.
    if (const int status = lumetra::commandline::answer(lumetra::commandline::read(argc, argv)); status >= 0)
        return status;

    // Clipboard monitoring, global shortcuts and typing need X11; under Wayland we run on XWayland.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    QApplication::setOrganizationDomain(QStringLiteral("lumetra.com"));
    QApplication::setApplicationVersion(QStringLiteral(LUMETRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.lumetra.mac"));
    // The desktop's style (or the one asked for on the command line), with legible indicator edges.
    QApplication::setStyle(new lumetra::appearance::LegibleStyle(QStyleFactory::create(QApplication::style()->name())));
    // Lumetra lives in the background; closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One running copy per user: a second launch asks the first to show itself and ends quietly;
    // that is what it was started for. A relaunch first waits for the old copy to let go.
    const lumetra::AppDelegate::Launch launch = lumetra::AppDelegate::launchFacts(QCoreApplication::arguments());
    lumetra::SingleInstance instance;
    // A copy that runs but does not answer keeps its place: this launch can neither hand over nor
    // open the history, so it says why and fails.
    const auto outcome = instance.start(launch.isRestart);
    if (outcome == lumetra::SingleInstance::Outcome::forwarded)
        return 0;
    if (outcome == lumetra::SingleInstance::Outcome::notAnswering) {
        const QByteArray sentence = lumetra::ClipboardStorageError::inUse().description().toLocal8Bit();
        std::fprintf(stderr, "%s\n", sentence.constData());
        return 1;
    }
    // The socket goes as soon as the quit begins, so that a relaunched copy can take over.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &lumetra::SingleInstance::close);

    // Secure items ask for the login password through our own dialog, and show our cue while the
    // fingerprint reader waits.
    lumetra::AuthenticationSettings authentication = lumetra::AuthenticationContext::defaultSettings();
    authentication.passwordPrompt = std::make_shared<lumetra::DialogPasswordPrompt>();
    authentication.fingerprintPrompt = std::make_shared<lumetra::DialogFingerprintPrompt>();
    lumetra::AuthenticationContext::setDefaultSettings(authentication);

    // Telemetry before anything else: consent, the crash-report decision and "app_started".
    lumetra::AppTelemetry::shared().start();

    // The delegate, the one model, then the scenes; the launch is reported on the first turn of the
    // event loop.
    lumetra::LumetraApp app;
    lumetra::AppDelegate &delegate = app.delegate();
    app.scenes();
    delegate.finishLaunching(QCoreApplication::arguments());
    QObject::connect(&instance, &lumetra::SingleInstance::reopenRequested, &delegate, &lumetra::AppDelegate::reopen);

    // SIGTERM, SIGINT, SIGHUP and the end of the desktop session quit like the tray's Quit.
    lumetra::UnixSignalWatcher signals;
    delegate.watchQuitRequests(signals);

    // Quitting leaves the event loop once the model has stopped; then every object of this scope
    // goes in reverse order, and each one that runs work in the background stops and joins its
    // threads as it goes (a history before its store). The Qt application object goes last and
    // joins the global thread pool.
    return QApplication::exec();
}
