/*
 * Turns the compile-time macros into Qt values and finds the files installed with the application.
 * Text settings are trimmed, so one made of blanks counts as empty. File lookups go to the disk on
 * each call and prefer the installed copy to the build tree's.
 */
#include "app/telemetry/BuildSettings.h"

#include <QFileInfo>

// Defined for this file alone by the top-level CMakeLists.txt.
#ifndef LUMETRA_TELEMETRY_ENDPOINT
#error "the build-time settings are missing"
#endif

namespace lumetra::build {

namespace {
// Empty or blank text gives an empty QUrl, which callers read as "not set". Strict parsing turns a
// malformed address into an invalid QUrl instead of repairing it.
QUrl addressOrNothing(const char *text)
{
    const QString address = QString::fromUtf8(text).trimmed();
    return address.isEmpty() ? QUrl() : QUrl(address, QUrl::StrictMode);
}
} // namespace

QString appVersion()
{
    // QStringLiteral needs the macro to be a string literal; the text is used as it stands,
    // without trimming.
    return QStringLiteral(LUMETRA_APP_VERSION);
}

QUrl telemetryEndpoint()
{
    return addressOrNothing(LUMETRA_TELEMETRY_ENDPOINT);
}

QUrl updateFeed()
{
    return addressOrNothing(LUMETRA_UPDATE_FEED);
}

QString termsAddress()
{
    // Kept as text, so unlike the QUrl settings it is not checked for being a well-formed address.
    return QString::fromUtf8(LUMETRA_TERMS_URL).trimmed();
}

QString privacyAddress()
{
    return QString::fromUtf8(LUMETRA_PRIVACY_URL).trimmed();
}

QString supportEmail()
{
    return QString::fromUtf8(LUMETRA_SUPPORT_EMAIL).trimmed();
}

QString supportAddress()
{
    return QString::fromUtf8(LUMETRA_SUPPORT_URL).trimmed();
}

QString buildNumber()
{
    return QString::fromUtf8(LUMETRA_BUILD_NUMBER).trimmed();
}

namespace {
// A file installed beside the application (else the build tree's copy); empty when neither exists.
QString installedFile(const QString &name)
{
    // The order decides which copy wins when both exist. A directory of the same name does not
    // count, since isFile rejects it.
    for (const char *folder : {LUMETRA_INSTALLED_DATA_DIR, LUMETRA_BUILD_RESOURCES_DIR}) {
        const QString path = QString::fromUtf8(folder) + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
} // namespace

QString thirdPartyNoticesPath()
{
    return installedFile(QStringLiteral("ThirdPartyNotices.txt"));
}

QString typingHelpPath()
{
    return installedFile(QStringLiteral("help/typing.html"));
}

QString typingHelpLocation()
{
    // Unlike typingHelpPath, this never returns an empty string: with no page found it names the
    // installed place, so the path may point to a file that does not exist.
    const QString found = typingHelpPath();
    return found.isEmpty() ? QString::fromUtf8(LUMETRA_INSTALLED_DATA_DIR) + QStringLiteral("/help/typing.html")
                           : found;
}

QString installedDesktopEntryPath()
{
    return QStringLiteral(LUMETRA_INSTALLED_DESKTOP_ENTRY);
}

} // namespace lumetra::build
