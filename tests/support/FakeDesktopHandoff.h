#pragma once
// A desktop hand-off that starts nothing: it applies the real open policy, records each request
// and fails on demand; whether a mail program is set up is the injected lookup's answer (yes by
// default). Thread-safe (the app calls it from its pool of waits).
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/Errors.h"

#include <functional>
#include <mutex>
#include <optional>

namespace lumetra::test {

class FakeDesktopHandoff final : public DesktopHandoff {
public:
    struct Mail {
        QString body;
        QList<QUrl> attachments;
    };

    void open(const QUrl &url, std::stop_token stop) override
    {
        DesktopOpenPolicy::check(url);
        std::lock_guard lock(m_mutex);
        m_openAttempts.append(url);
        finish(DesktopHandoffError::Operation::open, stop);
        m_opened.append(url);
    }
    void composeMail(const QString &body, const QList<QUrl> &attachments, std::stop_token stop) override
    {
        std::lock_guard lock(m_mutex);
        finish(DesktopHandoffError::Operation::mail, stop);
        m_mails.append({body, attachments});
    }
    void showInFileManager(const QList<QUrl> &files, std::stop_token stop) override
    {
        std::lock_guard lock(m_mutex);
        finish(DesktopHandoffError::Operation::show, stop);
        m_shown.append(files);
    }

    bool hasMailHandler(std::stop_token stop) override
    {
        std::function<bool()> lookup;
        {
            std::lock_guard lock(m_mutex);
            if (stop.stop_requested())
                throw OperationCancelled();
            ++m_mailHandlerLookups;
            lookup = m_mailHandlerLookup;
        }
        return lookup ? lookup() : true;
    }
    // Answers `hasMailHandler` from now on (called on the caller's thread, outside the fake's lock).
    void setMailHandlerLookup(std::function<bool()> lookup)
    {
        std::lock_guard lock(m_mutex);
        m_mailHandlerLookup = std::move(lookup);
    }
    int mailHandlerLookups() const
    {
        std::lock_guard lock(m_mutex);
        return m_mailHandlerLookups;
    }

    // Every later request fails with this case (none: they succeed).
    void setFailure(std::optional<DesktopHandoffError::Case> failure)
    {
        std::lock_guard lock(m_mutex);
        m_failure = failure;
    }
    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    QList<Mail> mails() const
    {
        std::lock_guard lock(m_mutex);
        return m_mails;
    }
    // Every link or file the policy let through to an open, failed or not.
    QList<QUrl> openAttempts() const
    {
        std::lock_guard lock(m_mutex);
        return m_openAttempts;
    }
    QList<QList<QUrl>> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    void finish(DesktopHandoffError::Operation operation, const std::stop_token &stop) const
    {
        if (stop.stop_requested())
            throw OperationCancelled();
        if (m_failure)
            throw DesktopHandoffError(operation, *m_failure);
    }

    mutable std::mutex m_mutex;
    std::optional<DesktopHandoffError::Case> m_failure;
    QList<QUrl> m_opened;
    QList<QUrl> m_openAttempts;
    QList<Mail> m_mails;
    QList<QList<QUrl>> m_shown;
    std::function<bool()> m_mailHandlerLookup;
    int m_mailHandlerLookups = 0;
};

} // namespace lumetra::test
