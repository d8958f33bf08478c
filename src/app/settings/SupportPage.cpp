/*
 * Builds the page's rows from a checked contact and ready-made details, and runs what its buttons
 * start. Each click starts a static coroutine that gets copies of what it needs and a guarded
 * pointer to the page; blocking desktop and clipboard calls go to worker pools, and after them the
 * coroutine looks whether the page still exists before it reports by a signal. A cancelled job
 * ends without a signal, while a failure is logged and the job still reports. The copy button
 * listens to the page's own signal to show its confirmation.
 */
#include "app/settings/SupportPage.h"

#include "app/detail/DetailStrings.h"
#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/BuildSettings.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/SettingsSection.h"
#include "core/history/ClipboardProviding.h"
#include "core/model/Log.h"
#include "core/store/ClipboardWriteItem.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/Errors.h"
#include "platform/text/TypeIdentifiers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QLabel *supportValueLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // Plain text, so a value with "<" or "&" is shown as it is and not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

} // namespace

SupportPage::Contact SupportPage::Contact::checked(const QString &email, const QString &website)
{
    return {checkedSupportEmail(email), checkedSupportWebsite(website)};
}

SupportPage::Contact SupportPage::Contact::fromBuild()
{
    return checked(build::supportEmail(), build::supportAddress());
}

SupportPage::SupportPage(Services services, Contact contact, SupportDetails details, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_contact(std::move(contact)), m_details(std::move(details))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    if (!m_contact.email.isEmpty() || !m_contact.website.isEmpty()) {
        SettingsSection *contactSection = m_form->addSection();
        if (!m_contact.email.isEmpty()) {
            m_contactButton = new QPushButton(strings::text("Contact Support\u2026"));
            m_contactButton->setAutoDefault(false);
            contactSection->addRow(strings::text("App support"), m_contactButton);
            connect(m_contactButton, &QPushButton::clicked, this, &SupportPage::composeSupportEmail);
        }
        if (!m_contact.website.isEmpty()) {
            m_websiteButton = new QPushButton(strings::text("Support Website"));
            m_websiteButton->setAutoDefault(false);
            contactSection->addRow(strings::text("Help and common questions"), m_websiteButton);
            connect(m_websiteButton, &QPushButton::clicked, this, &SupportPage::openWebsite);
        }
        if (m_contactButton)
            contactSection->setFooter(strings::text("Contact Support opens an email draft with your app version, "
                                                    "system version, and architecture. You review and send it."));
    }

    SettingsSection *detailsSection = m_form->addSection(strings::text("System Details"));
    const std::pair<QString, QString> rows[] = {
        {strings::text("Lumetra"), m_details.versionText()},
        {strings::text("System"), m_details.system},
        {strings::text("Architecture"), m_details.architecture},
    };
    for (const auto &[title, value] : rows) {
        QLabel *valueLabel = supportValueLabel(value);
        QLabel *titleLabel = detailsSection->addValueRow(title, valueLabel);
        titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_detailValues.append(valueLabel);
    }
    auto *copyRow = new QWidget;
    auto *copyLayout = new QHBoxLayout(copyRow);
    copyLayout->setContentsMargins(0, 0, 0, 0);
    copyLayout->addStretch(1);
    m_copyButton = new QPushButton(strings::text("Copy Details"), copyRow);
    m_copyButton->setAutoDefault(false);
    copyLayout->addWidget(m_copyButton);
    detailsSection->setFooterWidget(copyRow);
    connect(m_copyButton, &QPushButton::clicked, this, &SupportPage::copyDetails);
    // The button confirms a copy by its text for a moment, keeping its width.
    const QString copyTitle = m_copyButton->text();
    // This text is set here only to be measured. With hints of, say, 90 px for "Copied" and 120 px
    // for the title, the minimum becomes 120 px; taking the larger works whichever text is longer
    // in the current language.
    m_copyButton->setText(strings::text("Copied"));
    const int copiedWidth = m_copyButton->sizeHint().width();
    m_copyButton->setText(copyTitle);
    m_copyButton->setMinimumWidth(qMax(copiedWidth, m_copyButton->sizeHint().width()));
    // A null clock in the services falls back to the system clock, so the timer is made in either
    // case.
    m_copiedTimer = (m_services.clock ? m_services.clock : Clock::system())->makeOneShotTimer();
    // The title is captured as first built, since the button may already read "Copied" when
    // another copy ends.
    connect(m_copiedTimer.get(), &OneShotTimer::timeout, m_copyButton,
            [button = m_copyButton, copyTitle] { button->setText(copyTitle); });
    connect(this, &SupportPage::copyFinished, this, [this](bool copied) {
        if (!copied)
            return;
        m_copyButton->setText(strings::text("Copied"));
        m_copiedTimer->start(copiedConfirmation);
    });
}

SupportPage::~SupportPage() = default;

QMessageBox *SupportPage::message() const
{
    return m_message;
}

void SupportPage::composeSupportEmail()
{
    // The arguments are copies because the job runs under the services' lifetime and can outlast
    // the page; startJob adds the token that compose() takes last.
    startJob(m_services.lifetime, &SupportPage::compose, QPointer<SupportPage>(this), m_services, m_contact,
             m_details.text());
}

void SupportPage::openWebsite()
{
    if (m_contact.website.isEmpty())
        return;
    startJob(m_services.lifetime, &SupportPage::openWebsiteJob, QPointer<SupportPage>(this), m_services,
             m_contact.website);
}

void SupportPage::copyDetails()
{
    startJob(m_services.lifetime, &SupportPage::copy, QPointer<SupportPage>(this), m_services, m_details.text());
}

QCoro::Task<> SupportPage::compose(QPointer<SupportPage> page, Services services, Contact contact, QString details,
                                   CancellationToken token)
{
    // Ends without contactFinished, so a caller waiting for the signal gets none in this case.
    if (!services.desktop || !services.pools)
        co_return;
    const std::shared_ptr<DesktopHandoff> desktop = services.desktop;
    const QUrl draft = supportEmailURL(contact.email, details);
    bool opened = false;
    if (!draft.isEmpty()) {
        // The draft only where a mail program takes it: xdg-open would otherwise offer any program.
        const auto openDraft = [desktop, draft](std::stop_token stop) {
            // False means no mail program and nothing tried; an exception from open() leaves
            // `opened` false too, so both lead on to the website.
            if (!desktop->hasMailHandler(stop))
                return false;
            desktop->open(draft, stop);
            return true;
        };
        try {
            opened = co_await runBlocking(services.pools->waits, token, openDraft);
        } catch (const OperationCancelled &) {
            // A cancelled job must not go on to open the website in place of the draft.
            co_return;
        } catch (const std::exception &error) {
            logMessage(LogLevel::error,
                       QStringLiteral("Could not open the support email draft: ") + errorDescription(error));
        }
    }
    ContactOutcome outcome = ContactOutcome::draft;
    // Picks the fallback in order. With no draft opened, a website gives `website`, an address
    // alone gives `message`, and neither gives `nothing`. With a draft opened the initial `draft`
    // stands.
    if (!opened && !contact.website.isEmpty()) {
        outcome = ContactOutcome::website;
        const auto openWebsite = [desktop, website = contact.website](std::stop_token stop) {
            desktop->open(website, stop);
        };
        try {
            co_await runBlocking(services.pools->waits, token, openWebsite);
        } catch (const OperationCancelled &) {
            co_return;
        } catch (const std::exception &error) {
            // The outcome stays `website` after a failed open: it names the route taken, not its
            // success.
            logMessage(LogLevel::error,
                       QStringLiteral("Could not open the support website: ") + errorDescription(error));
        }
    } else if (!opened) {
        outcome = contact.email.isEmpty() ? ContactOutcome::nothing : ContactOutcome::message;
    }
    // Checked after the last await, since the page can be destroyed while the coroutine is
    // suspended; from here to the signal nothing suspends.
    if (!page)
        co_return;
    // Shown before the signal, so a listener to contactFinished already finds it through
    // message().
    if (outcome == ContactOutcome::message)
        page->showWriteToMessage(contact.email);
    Q_EMIT page->contactFinished(outcome);
}

QCoro::Task<> SupportPage::openWebsiteJob(QPointer<SupportPage> page, Services services, QUrl website,
                                          CancellationToken token)
{
    if (!services.desktop || !services.pools)
        co_return;
    // Holds its own reference to the desktop, which keeps it alive on the worker whatever happens
    // to the page.
    const auto open = [desktop = services.desktop, website](std::stop_token stop) { desktop->open(website, stop); };
    try {
        co_await runBlocking(services.pools->waits, token, open);
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        // Only logged: websiteOpenFinished carries no result, so it is sent after a failure as
        // well.
        logMessage(LogLevel::error, QStringLiteral("Could not open the support website: ") + errorDescription(error));
    }
    if (page)
        Q_EMIT page->websiteOpenFinished();
}

QCoro::Task<> SupportPage::copy(QPointer<SupportPage> page, Services services, QString details, CancellationToken token)
{
    if (!services.clipboard || !services.pools)
        co_return;
    // One plain text and nothing else: no markers, so other clipboard tools may keep it.
    ClipboardWriteItem item;
    item.representations.append({kPlainTextType, details.toUtf8()});
    const auto write = [clipboard = services.clipboard, items = QList<ClipboardWriteItem>{item}](std::stop_token stop) {
        clipboard->write(items, stop);
    };
    bool copied = false;
    try {
        co_await runBlocking(services.pools->data, token, write);
        // Reached only when the write returned without throwing, so a logged failure is reported
        // as false.
        copied = true;
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        logMessage(LogLevel::error, QStringLiteral("Could not copy the system details: ") + errorDescription(error));
    }
    if (page)
        Q_EMIT page->copyFinished(copied);
}

void SupportPage::showWriteToMessage(const QString &address)
{
    // One message at a time: a repeated request closes the earlier one, which then deletes itself
    // through WA_DeleteOnClose.
    if (m_message)
        m_message->close();
    auto *message = new QMessageBox(QMessageBox::Information, strings::text("Contact Support"),
                                    detail::argumentText("No email program is set up. Write to %@.", {address}),
                                    QMessageBox::Ok, this);
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message->setWindowModality(Qt::WindowModal);
    // The box frees itself when closed; m_message is a QPointer and turns null then, so message()
    // does not return a dangling pointer.
    message->setAttribute(Qt::WA_DeleteOnClose);
    m_message = message;
    // open() returns at once instead of running a nested event loop, so the coroutine goes on to
    // its signal while the box is shown.
    message->open();
}

} // namespace lumetra
