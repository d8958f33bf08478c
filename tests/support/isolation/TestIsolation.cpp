/*
 * Moves the places that code under test writes to out of the real home, then verifies that this
 * worked. `isolate` switches Qt's test mode on, redirects two XDG variables and lets
 * `writablePlacesUnder` list what still lies in the home; anything listed goes to `refuse`, which
 * aborts. `useEnvironmentStandardPaths` repeats the check with test mode off. Paths are compared
 * after `resolved`, so that links cannot hide where they lead.
 */
#include "support/isolation/TestIsolation.h"

#include "app/settings/LoginItemService.h"
#include "platform/telemetry/LocalTelemetryClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace lumetra::test {
namespace {

// `path` without "." and ".." steps, with the links of its longest existing ancestor resolved, so
// that a location reached through a link to the home is still seen under it.
QString resolved(const QString &path)
{
    // If "/home/u/link" leads to "/data" and nothing below it exists, "/home/u/link/new/file"
    // sheds "/file" and "/new" into `rest`, and the result is "/data/new/file".
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // Only a top-level name is left and it does not exist, so there is no link to resolve.
        if (slash <= 0)
            return QDir::cleanPath(path);
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical.isEmpty() ? existing : canonical) + rest;
}

bool isWithin(const QString &path, const QString &folder)
{
    // The added slash keeps "/home/user2" from counting as inside "/home/user". Both arguments
    // must already be resolved.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The test-mode counterpart of an XDG folder that the application reads from its variable itself.
void followTestMode(const char *variable, const QString &place, const QString &testFolder, const QString &realHome)
{
    const QString home = resolved(realHome);
    const QString path = resolved(place);
    // A variable that already leads outside the real home is left alone. The new value is built on
    // $HOME, through QDir::homePath, not on the passwd home.
    if (isWithin(path, home) && !isWithin(path, home + QStringLiteral("/.qttest")))
        qputenv(variable, QFile::encodeName(QDir::homePath() + QStringLiteral("/.qttest/") + testFolder));
}

[[noreturn]] void refuse(const QStringList &places, const QString &realHome, const char *why)
{
    std::fprintf(stderr, "%s: %s, and these places where the code under test writes lie in the real home %s:\n",
                 qPrintable(QCoreApplication::applicationName()), why, qPrintable(realHome));
    for (const QString &place : places)
        std::fprintf(stderr, "  %s\n", qPrintable(place));
    std::fprintf(stderr, "Run the tests through scripts/test, or point HOME and XDG_CONFIG_HOME, XDG_DATA_HOME, "
                         "XDG_CACHE_HOME and XDG_STATE_HOME at a throwaway folder.\n");
    std::fflush(stderr);
    std::abort();
}

} // namespace

void isolate()
{
    // The order matters: the redirections come after test mode and before the check, which thus
    // judges the final locations.
    QStandardPaths::setTestModeEnabled(true);
    const QString realHome = realHomeFolder();
    followTestMode("XDG_STATE_HOME", LocalTelemetryClient::defaultStateFolder(), QStringLiteral("state"), realHome);
    followTestMode("XDG_CONFIG_HOME", LoginItemService::userEntryPath(), QStringLiteral("config"), realHome);
    if (const QStringList places = writablePlacesUnder(realHome); !places.isEmpty())
        refuse(places, realHome, "the tests run with the standard locations in test mode");
}

QString realHomeFolder()
{
    const passwd *entry = ::getpwuid(::getuid());
    // The entry is in storage that a later passwd call may overwrite, so the path is copied out at
    // once. Without an entry the result is empty, and `writablePlacesUnder` then lists nothing.
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

QStringList writablePlacesUnder(const QString &realHome)
{
    if (realHome.isEmpty())
        return {};
    const QString home = resolved(realHome);
    const QString qtTest = home + QStringLiteral("/.qttest");
    QStringList candidates;
    for (const auto location :
         {QStandardPaths::GenericConfigLocation, QStandardPaths::AppConfigLocation, QStandardPaths::GenericDataLocation,
          QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation, QStandardPaths::GenericCacheLocation,
          QStandardPaths::CacheLocation})
        candidates.append(QStandardPaths::writableLocation(location));
    candidates.append(LocalTelemetryClient::defaultStateFolder());
    candidates.append(QFileInfo(LoginItemService::userEntryPath()).path());
    QStringList places;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString path = resolved(candidate);
        // An empty location would resolve to the working directory, hence the test on the
        // unresolved text. Several locations can share one folder, which is listed once, spelled
        // as the application uses it.
        if (!candidate.isEmpty() && isWithin(path, home) && !isWithin(path, qtTest) && !places.contains(candidate))
            places.append(candidate);
    }
    return places;
}

void useEnvironmentStandardPaths()
{
    // Off before the check, so that the environment's own locations are judged. XDG variables that
    // `isolate` has changed keep their new values.
    QStandardPaths::setTestModeEnabled(false);
    const QString realHome = realHomeFolder();
    if (const QStringList places = writablePlacesUnder(realHome); !places.isEmpty())
        refuse(places, realHome, "this test uses the standard locations of its environment");
}

} // namespace lumetra::test

namespace {
// Before the test object is made: every test program makes its application object first.
void isolateTest()
{
    lumetra::test::isolate();
}
} // namespace
// Qt runs a function registered this way while it constructs the application object.
Q_COREAPP_STARTUP_FUNCTION(isolateTest)
