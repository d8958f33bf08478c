#pragma once
// The "Support" settings page: a section with "Contact Support…" (a prepared e-mail to the support
// address with the system details) and "Support Website", and the "System Details" (the version
// and build, the system, the architecture; selectable) with "Copy Details". It has no settings and
// no "Restore Defaults".
//
// Rows follow the build's contact: without an e-mail address there is no contact row (and no
// footer about it), without a web address no website row; a section without rows is absent,
// header included.
//
// Contact Support: the draft's "mailto" address opens through the desktop when a mail program is
// set up; when none is, or the open fails, the support web page opens instead, or without one a
// message names the address to write to (selectable). Copy Details puts the details on the
// clipboard as one plain text, without markers; it is our own write, so the history does not
// record it. Once copied, the button reads "Copied" for two seconds (on the services' clock).
// Failures of either are logged, never shown.
//
// Threading: GUI thread; the mail-program lookup and the opens run on the pool of waits, the
// clipboard write on the data pool. Both run under the services' lifetime, not the page's: leaving
// the page neither stops a draft being opened nor a copy.
#include "app/settings/SupportDetails.h"
#include "app/tasks/Cancellation.h"
#include "platform/support/Clock.h"
#include "platform/support/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <memory>

class QLabel;
class QMessageBox;
class QPushButton;

namespace lumetra {

class ClipboardProviding;
class DesktopHandoff;
class SettingsForm;
struct WorkerPools;

class SupportPage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<DesktopHandoff> desktop;
        std::shared_ptr<ClipboardProviding> clipboard;
        // Must outlive the page's work.
        WorkerPools *pools = nullptr;
        CancellationToken lifetime;
        // Times how long "Copied" stays on the copy button.
        std::shared_ptr<const Clock> clock = Clock::system();
    };
    // The support contact, checked: an empty field is absent.
    struct Contact {
        QString email;
        QUrl website;
        // Checks both addresses (checkedSupportEmail, checkedSupportWebsite).
        static Contact checked(const QString &email, const QString &website);
        // The build's contact, checked.
        static Contact fromBuild();
    };
    // How a Contact Support ended.
    enum class ContactOutcome { draft, website, message, nothing };
    Q_ENUM(ContactOutcome)

    // Without a desktop, pools or clipboard the buttons do nothing.
    SupportPage(Services services, Contact contact, SupportDetails details = SupportDetails::process(),
                QWidget *parent = nullptr);
    ~SupportPage() override;

    const SupportDetails &details() const { return m_details; }
    SettingsForm *form() const { return m_form; }
    QPushButton *contactButton() const { return m_contactButton; }
    QPushButton *websiteButton() const { return m_websiteButton; }
    QPushButton *copyButton() const { return m_copyButton; }
    // The value labels of the details rows, in order: Lumetra, System, Architecture.
    QList<QLabel *> detailValues() const { return m_detailValues; }
    // The message that names the address to write to, while it is shown.
    QMessageBox *message() const;

    // The buttons' actions.
    void composeSupportEmail();
    void openWebsite();
    void copyDetails();

    // How long the copy button says "Copied" after the details were copied.
    static constexpr std::chrono::seconds copiedConfirmation{2};

Q_SIGNALS:
    void contactFinished(SupportPage::ContactOutcome outcome);
    void websiteOpenFinished();
    void copyFinished(bool copied);

private:
    // The work of the buttons: jobs under the services' lifetime that report to the page while it
    // exists.
    static QCoro::Task<> compose(QPointer<SupportPage> page, Services services, Contact contact, QString details,
                                 CancellationToken token);
    static QCoro::Task<> openWebsiteJob(QPointer<SupportPage> page, Services services, QUrl website,
                                        CancellationToken token);
    static QCoro::Task<> copy(QPointer<SupportPage> page, Services services, QString details, CancellationToken token);
    void showWriteToMessage(const QString &address);

    const Services m_services;
    const Contact m_contact;
    const SupportDetails m_details;
    SettingsForm *m_form = nullptr;
    QPushButton *m_contactButton = nullptr;
    QPushButton *m_websiteButton = nullptr;
    QPushButton *m_copyButton = nullptr;
    // Puts "Copy Details" back on the button a while after a copy.
    std::unique_ptr<OneShotTimer> m_copiedTimer;
    QList<QLabel *> m_detailValues;
    QPointer<QMessageBox> m_message;
};

} // namespace lumetra
