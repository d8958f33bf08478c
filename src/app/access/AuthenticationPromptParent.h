#pragma once
// The window our authentication prompts (the password dialog, the fingerprint cue) are transient
// for while a surface asks the user to authenticate: the clipboard panel sets its window before its
// prompt appears and clears it once the authentication ended, so that the panel controller can tell
// that activation went to our own dialog. Without one the prompts are top-level windows of their
// own. GUI thread only.
class QWidget;

namespace lumetra {

// Stored weakly: a window that goes is forgotten.
void setAuthenticationPromptParent(QWidget *parent);
QWidget *authenticationPromptParent();

} // namespace lumetra
