/*
 * Builds the window that announces a newer version and shows the outcome of an update check.
 * presentUpdateCheckResult chooses among three windows: an available update passes the feed entry
 * and running version to UpdateDialog, the other two outcomes use a message box. All three are
 * shown without blocking and delete themselves on closing, so the caller has nothing to wait for
 * or free. A static guarded pointer keeps at most one announcement open.
 */
#include "app/settings/UpdateDialog.h"

#include "app/telemetry/BuildSettings.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PlainText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

UpdateDialog::UpdateDialog(const UpdateFeedEntry &entry, const QString &currentVersion, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(strings::text("Software Update"));
    setWindowIcon(applicationIcon());

    auto *icon = new QLabel(this);
    icon->setPixmap(applicationIconPixmap(64, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *heading = new QLabel(strings::text("A new version of Lumetra is available!"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.15);
    heading->setFont(headingFont);

    // The two-argument arg() fills %1 and %2 in one pass, so a "%2" inside the feed's version text
    // would be shown as it is.
    auto *message = new QLabel(
        strings::text("Lumetra %1 is now available—you have %2. Install it with your system’s package manager.")
            .arg(entry.versionText, currentVersion),
        this);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);

    auto *text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(heading);
    text->addWidget(message);
    if (!entry.releaseNotes.isEmpty()) {
        m_releaseNotes = new QLabel(this);
        m_releaseNotes->setTextFormat(Qt::RichText);
        // Encoding comes before HTML escaping, so that no character of the address can end the
        // href attribute; the & in a query a=1&b=2 becomes an entity that the label reads back as
        // &.
        m_releaseNotes->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                    .arg(entry.releaseNotes.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                         strings::text("Release Notes").toHtmlEscaped()));
        m_releaseNotes->setOpenExternalLinks(true);
        m_releaseNotes->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        text->addWidget(m_releaseNotes);
    }
    text->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setMinimumWidth(440);
    // The wrapped text gets a floor that matches the window's: 440 less two margins of 20, the 64
    // icon and the 16 gap leaves 320.
    message->setMinimumWidth(320);
}

void presentUpdateCheckResult(const UpdateCheckResult &result)
{
    const QString current = build::appVersion();
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable: {
        // Closing deletes the dialog and so resets this pointer to null. A dialog still open is
        // deleted and rebuilt, since its texts are set in the constructor and a later result may
        // carry another entry.
        static QPointer<UpdateDialog> open;
        if (open)
            delete open;
        open = new UpdateDialog(result.entry, current);
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    case UpdateCheckResult::Outcome::upToDate: {
        // The box has no parent and no pointer to it is kept, so WA_DeleteOnClose is what frees
        // it.
        auto *box = new QMessageBox(QMessageBox::NoIcon, strings::text("Software Update"),
                                    strings::text("You’re up to date!"), QMessageBox::Ok);
        ui::setPlainInformativeText(
            box, strings::text("Lumetra %1 is currently the newest version available.").arg(current));
        box->setIconPixmap(applicationIconPixmap(64, box->devicePixelRatioF()));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return;
    }
    case UpdateCheckResult::Outcome::failed: {
        auto *box = new QMessageBox(QMessageBox::Warning, strings::text("Software Update"),
                                    strings::text("Update Error!"), QMessageBox::Ok);
        box->setInformativeText(
            strings::text("An error occurred in retrieving update information. Please try again later."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return;
    }
    }
}

} // namespace lumetra
