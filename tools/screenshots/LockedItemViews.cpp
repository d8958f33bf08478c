#include "LockedItemViews.h"

#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/SecureItemLockedView.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <memory>

namespace lumetra {

namespace {

using Method = ItemAuthenticationRequest::Method;
using Phase = SecureItemLockedState::Phase;

// Requests nothing evaluates, with or without a reader for the cue.
SecureItemLockedState::RequestFactory requests(bool reader)
{
    return [reader](Method method) {
        const bool fingerprint = reader && method == Method::embedded;
        return SecureItemLockedState::MadeRequest{std::make_shared<ItemAuthenticationRequest>(method, nullptr),
                                                  method == Method::password || fingerprint, fingerprint};
    };
}

// An owner that answers only when `release` goes (the view has left the screen by then).
QCoro::Task<std::optional<QString>> waitFor(QObject *release)
{
    co_await qCoro(release, &QObject::destroyed);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> refuse()
{
    co_return QStringLiteral("Your identity couldn’t be verified. Try again.");
}

SecureItemLockedView *makeView(bool reader)
{
    auto *view = new SecureItemLockedView(requests(reader));
    view->setMinimumSize(440, 380);
    return view;
}

} // namespace

bool captureLockedItemViews(const CaptureView &capture)
{
    bool saved = true;
    QObject release;

    SecureItemLockedView *idle = makeView(false);
    saved &= capture(idle, QStringLiteral("locked-idle"), [idle] { return idle->state().phase() == Phase::idle; });

    SecureItemLockedView *cue = makeView(true);
    cue->setOnUnlock([&release](SecureItemLockedState::Request) { return waitFor(&release); });
    saved &= capture(cue, QStringLiteral("locked-fingerprint"), [cue] { return cue->fingerprintCue() != nullptr; });

    SecureItemLockedView *password = makeView(false);
    password->setOnUnlock([&release](SecureItemLockedState::Request) { return waitFor(&release); });
    saved &= capture(password, QStringLiteral("locked-password"), [password] {
        if (password->state().phase() == Phase::idle)
            password->clickPrimaryButton();
        return password->state().phase() == Phase::password;
    });

    SecureItemLockedView *error = makeView(false);
    error->setOnUnlock([](SecureItemLockedState::Request) { return refuse(); });
    saved &= capture(error, QStringLiteral("locked-error"), [error] {
        if (error->state().phase() == Phase::idle && !error->state().error())
            error->clickPrimaryButton();
        return error->state().error().has_value() && error->state().phase() == Phase::idle;
    });
    return saved;
}

} // namespace lumetra
