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

} // namespace

void setAuthenticationPromptParent(QWidget *parent)
{
    storedParent() = parent ? parent->window() : nullptr;
}

QWidget *authenticationPromptParent()
{
    return storedParent();
}

} // namespace lumetra
