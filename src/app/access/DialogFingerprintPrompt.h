#pragma once
// The application's fingerprint cue: each show() puts a FingerprintCueDialog on the GUI thread and
// replies with the user's choice ("Use Password…", or Cancel, Escape and closing the window). When
// the caller closes the cue (the scan ended) the dialog goes without a reply. show() and its close
// function may be called from any thread.
#include "platform/auth/FingerprintPrompt.h"

namespace lumetra {

class DialogFingerprintPrompt : public FingerprintPrompt {
public:
    Close show(const QString &reason, Reply reply) override;
};

} // namespace lumetra
