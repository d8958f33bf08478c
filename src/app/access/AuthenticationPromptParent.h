#pragma once
// The window our authentication prompts (the password dialog, the fingerprint cue) are transient
// for while a surface asks the user to authenticate: the clipboard panel sets its window before its
// prompt appears and clears it once the authentication ended, so that the panel controller can tell
// that activation went to our own dialog. Without one the prompts are top-level windows of their
// own. With the window goes the title line of the item being unlocked, which the password dialog
// shows. GUI thread only.
#include <QString>

class QWidget;

namespace lumetra {

// The window is stored weakly: a window that goes is forgotten.
void setAuthenticationPromptParent(QWidget *parent, const QString &subject = QString());
QWidget *authenticationPromptParent();
// The title line of the item being unlocked; empty when none is known.
QString authenticationPromptSubject();

} // namespace lumetra
