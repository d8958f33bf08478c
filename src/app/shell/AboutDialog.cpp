/*
 * Builds the About window and keeps at most one open. showAboutPanel takes the addresses, notices
 * path and version from the build settings; aboutLinks leaves out unusable entries,
 * aboutCreditsHtml joins the rest into one line of rich text, and the dialog shows it in a label
 * that opens the links itself.
 */
#include "app/shell/AboutDialog.h"

#include "app/telemetry/BuildSettings.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// Accepts http or https with a host, after trimming. A bare "terms.html" has neither scheme nor
// host and gives nothing, as does blank text.
std::optional<QUrl> webAddress(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// Three spaces, a middle dot and three spaces; spaces that rich text keeps.
const QString kSeparator = QStringLiteral("&nbsp;&nbsp;&nbsp;\u00b7&nbsp;&nbsp;&nbsp;");

} // namespace

QList<AboutLink> aboutLinks(const QString &termsAddress, const QString &privacyAddress, const QString &noticesPath)
{
    QList<AboutLink> links;
    if (const auto terms = webAddress(termsAddress))
        links.append({strings::text("Terms"), *terms});
    if (const auto privacy = webAddress(privacyAddress))
        links.append({strings::text("Privacy"), *privacy});
    // A directory or a missing file gives no link. The path is made absolute so that the link does
    // not depend on the working directory.
    if (!noticesPath.isEmpty() && QFileInfo(noticesPath).isFile())
        links.append(
            {strings::text("Acknowledgements"), QUrl::fromLocalFile(QFileInfo(noticesPath).absoluteFilePath())});
    return links;
}

QString aboutCreditsHtml(const QList<AboutLink> &links)
{
    QString html;
    for (const AboutLink &link : links) {
        // The text is empty only before the first link, so three links get two separators and an
        // empty list gives an empty string.
        if (!html.isEmpty())
            html += kSeparator;
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(), link.title.toHtmlEscaped());
    }
    return html;
}

// The credits label is created in the initializer list, so it exists before a font change can
// reach changeEvent, which uses it without a null test.
AboutDialog::AboutDialog(const QList<AboutLink> &links, const QString &version, QWidget *parent)
    : QDialog(parent), m_credits(new QLabel(this))
{
    setWindowTitle(strings::text("About Lumetra"));
    setWindowIcon(applicationIcon());

    auto *icon = new QLabel(this);
    icon->setPixmap(applicationIconPixmap(96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);

    auto *name = new QLabel(QStringLiteral("Lumetra"), this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);

    auto *versionLabel = new QLabel(strings::text("Version %1").arg(version), this);
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_credits->setTextFormat(Qt::RichText);
    m_credits->setText(aboutCreditsHtml(links));
    m_credits->setAlignment(Qt::AlignCenter);
    m_credits->setOpenExternalLinks(true);
    m_credits->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_credits->setVisible(!links.isEmpty());
    styleCredits();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(6);
    layout->addWidget(icon);
    layout->addSpacing(6);
    layout->addWidget(name);
    layout->addWidget(versionLabel);
    layout->addSpacing(12);
    layout->addWidget(m_credits);
    // The window follows the layout's size hint and cannot be resized by hand; the strut makes it
    // at least 260 plus two margins of 32, 324 in all.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addStrut(260); // the window keeps a calm width even with a short credits line
}

void AboutDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        styleCredits();
}

// Starts from the dialog's font, not the label's own, so repeated calls do not shrink the text
// further: 10 points give 8.5 each time.
void AboutDialog::styleCredits()
{
    // The small system font size.
    QFont small = font();
    // A font sized in pixels reports -1 points; its size is left as it is.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    m_credits->setFont(small);
}

// An open dialog is brought forward unchanged. Closing deletes it and resets the pointer, so the
// next call looks the links up afresh, and the returned pointer is valid only until then.
AboutDialog *showAboutPanel()
{
    static QPointer<AboutDialog> open;
    if (!open) {
        open =
            new AboutDialog(aboutLinks(build::termsAddress(), build::privacyAddress(), build::thirdPartyNoticesPath()),
                            build::appVersion());
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

} // namespace lumetra
