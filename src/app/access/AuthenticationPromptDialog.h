#pragma once
// What the application's authentication prompts (the password dialog, the fingerprint cue) do
// alike: they are asked for from any thread, and their dialog shows on the GUI thread above the
// floating panel while nothing else of ours takes input.
#include <functional>

class QDialog;

namespace lumetra {

// Queues `step` on the GUI thread, behind what is already queued there. False, and nothing is
// queued, without an application object. Thread-safe.
bool queueOnGuiThread(std::function<void()> step);

// Shows a prompt's dialog above the floating panel, application-modal, raised and active. When it
// finishes, `answer` is told whether it was accepted and the dialog is deleted later. A dialog that
// goes with its parent window before it finished counts as dismissed: `answer(false)` runs while it
// is being destroyed. GUI thread only.
void presentPromptDialog(QDialog *dialog, std::function<void(bool accepted)> answer);

} // namespace lumetra
