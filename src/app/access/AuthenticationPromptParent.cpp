/*
 * Holds the prompt's parent window and subject in function-local statics, created on first use,
 * which one setter replaces together.
 */
#include "app/access/AuthenticationPromptParent.h"

#include <QPointer>
#include <QWidget>

namespace lumetra {

namespace {

QPointer<QWidget> &storedParent()
{
    static QPointer<QWidget> parent;
    return parent;
}

QString &storedSubject()
{
    static QString subject;
    return subject;
}

} // namespace

void setAuthenticationPromptParent(QWidget *parent, const QString &subject)
{
    // A child widget is resolved to its top-level window; null clears the stored one.
    storedParent() = parent ? parent->window() : nullptr;
    storedSubject() = subject;
}

QWidget *authenticationPromptParent()
{
    return storedParent();
}

QString authenticationPromptSubject()
{
    return storedSubject();
}

} // namespace lumetra
