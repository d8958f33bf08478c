#pragma once
// The inline fingerprint cue of the locked-item view: a small badge with the fingerprint symbol,
// made for one authentication request (a new request gets a new cue), that pulses while the reader
// waits for a finger. It reports readiness, once its own top-level window is visible and active,
// after it was shown and on every activation of that window; other windows' activation never
// reaches it. Readiness may be reported more than once.
//
// Threading: GUI thread only.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

namespace lumetra {

class ItemAuthenticationRequest;

class EmbeddedFingerprintCue : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 32;

    EmbeddedFingerprintCue(std::shared_ptr<ItemAuthenticationRequest> request, QWidget *parent = nullptr);

    const std::shared_ptr<ItemAuthenticationRequest> &request() const { return m_request; }
    // Pulses while the reader waits for a finger.
    void setEvaluating(bool evaluating);
    bool isEvaluating() const { return m_evaluating; }

    QSize sizeHint() const override { return {kSize, kSize}; }

    // The text the cue stands for, also its accessible name.
    static QString cueText();

Q_SIGNALS:
    void ready(const std::shared_ptr<ItemAuthenticationRequest> &request);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Checks on the next turn of the event loop, when the window system has settled.
    void checkReadinessSoon();
    void notifyIfReady();

    std::shared_ptr<ItemAuthenticationRequest> m_request;
    bool m_evaluating = false;
    QVariantAnimation m_pulse;
};

} // namespace lumetra
