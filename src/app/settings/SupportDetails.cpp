/*
 * Builds the text a user sends with a support request, and the mailto address that carries it. Raw
 * system facts are gathered first and formatted in a separate step, so the formatting can be fed
 * any facts; the result for this process is cached. The contact checks return an empty value for
 * what they do not accept, and the mailto builder relies on this to give an empty URL in turn.
 */
#include "app/settings/SupportDetails.h"

#include "app/detail/DetailStrings.h"
#include "app/telemetry/BuildSettings.h"
#include "app/ui/InterfaceStrings.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace lumetra {

namespace {

QString orUnknown(const QString &value)
{
    return value.isEmpty() ? strings::text("Unknown") : value;
}

// Every line end, LF or CRLF, as CRLF.
QString withMailLineEnds(QString text)
{
    // CRLF is reduced to LF first; otherwise the second step would turn "\r\n" into "\r\r\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

} // namespace

SystemFacts SystemFacts::current()
{
    SystemFacts facts;
    facts.appVersion = build::appVersion();
    facts.appBuild = build::buildNumber();
    facts.productName = QSysInfo::prettyProductName();
    facts.kernelVersion = QSysInfo::kernelVersion();
    facts.session = sessionName();
    facts.buildArchitecture = QSysInfo::buildCpuArchitecture();
    facts.currentArchitecture = QSysInfo::currentCpuArchitecture();
    return facts;
}

QString SystemFacts::sessionName()
{
    const bool wayland =
        qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return wayland ? QStringLiteral("Wayland (XWayland)") : QStringLiteral("X11");
}

SupportDetails SupportDetails::from(const SystemFacts &facts)
{
    SupportDetails details;
    details.appVersion = orUnknown(facts.appVersion);
    details.appBuild = orUnknown(facts.appBuild);
    QStringList system;
    system.append(orUnknown(facts.productName));
    // An unknown kernel or session is left out, while an unknown product still holds its place:
    // with only the session known the text is "Unknown, X11".
    if (!facts.kernelVersion.isEmpty())
        system.append(QStringLiteral("kernel ") + facts.kernelVersion);
    if (!facts.session.isEmpty())
        system.append(facts.session);
    details.system = system.join(QStringLiteral(", "));
    details.architecture = orUnknown(facts.buildArchitecture);
    if (!facts.currentArchitecture.isEmpty() && facts.currentArchitecture != facts.buildArchitecture)
        details.architecture += QStringLiteral(" on ") + facts.currentArchitecture;
    return details;
}

const SupportDetails &SupportDetails::process()
{
    // A function-local static is initialised once even when threads race; later environment or
    // language changes do not show here.
    static const SupportDetails details = from(SystemFacts::current());
    return details;
}

QString SupportDetails::versionText() const
{
    return appVersion + QStringLiteral(" (") + appBuild + QLatin1Char(')');
}

QString SupportDetails::text() const
{
    return QStringLiteral("Lumetra: ") + versionText() + QStringLiteral("\nSystem: ") + system +
           QStringLiteral("\nArchitecture: ") + architecture;
}

QString checkedSupportEmail(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9._+-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    // Trimmed before matching, as "$" would also accept a final line break.
    const QString trimmed = address.trimmed();
    return pattern.match(trimmed).hasMatch() ? trimmed : QString();
}

QUrl checkedSupportWebsite(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    // A bare "example.org" parses as a valid relative URL without a scheme, so validity alone is
    // not enough.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return {};
    return url;
}

QUrl supportEmailURL(const QString &address, const QString &details)
{
    const QString to = checkedSupportEmail(address);
    if (to.isEmpty())
        return {};
    const QString subject = strings::text("Lumetra support");
    const QString body = withMailLineEnds(
        detail::argumentText("What happened?\n\n\nWhat did you expect?\n\n\nSteps to reproduce:\n\n\n%@", {details}));
    // Each value encoded whole: a "+" stays a plus and "&", "=", "#" stay text.
    const QByteArray encoded = QByteArray("mailto:") + to.toUtf8() + "?subject=" + QUrl::toPercentEncoding(subject) +
                               "&body=" + QUrl::toPercentEncoding(body);
    // Parsed as already encoded, so the escapes made above are kept and not encoded a second time.
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace lumetra
