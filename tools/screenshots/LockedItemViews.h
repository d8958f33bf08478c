#pragma once
// The locked-item placeholder for the screenshots: idle without a fingerprint reader, with the
// fingerprint cue while the reader waits, while the password is asked for, and with a failure.
#include <QString>
#include <functional>

class QWidget;

namespace lumetra {

// Shows and saves a view once `ready` holds; takes the view over.
using CaptureView = std::function<bool(QWidget *view, const QString &state, std::function<bool()> ready)>;

// Writes "locked-idle", "locked-fingerprint", "locked-password" and "locked-error"; false when one
// could not be written.
bool captureLockedItemViews(const CaptureView &capture);

} // namespace lumetra
