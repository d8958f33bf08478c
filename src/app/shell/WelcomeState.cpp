/*
 * Keeps no copy of the flag: reads and writes go straight to the settings store, and both take the
 * name from one function.
 */
#include "app/shell/WelcomeState.h"

#include "platform/settings/UserDefaults.h"

namespace lumetra {

QString WelcomeState::hasSeenWelcomeKey()
{
    return QStringLiteral("hasSeenWelcome");
}

WelcomeState::WelcomeState(UserDefaults &defaults) : m_defaults(&defaults) {}

bool WelcomeState::hasSeenWelcome() const
{
    return m_defaults->boolValue(hasSeenWelcomeKey()).value_or(false);
}

void WelcomeState::setHasSeenWelcome(bool seen)
{
    m_defaults->setBool(hasSeenWelcomeKey(), seen);
}

} // namespace lumetra
