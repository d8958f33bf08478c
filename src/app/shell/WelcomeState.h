#pragma once
// Whether the user has been through the welcome window: until then the application records
// nothing. Stored under "hasSeenWelcome" in the settings; only the completion of the welcome
// writes it, and only true.
//
// Threading: any (the settings store is thread-safe); the application uses it on the GUI thread.
#include <QString>

namespace lumetra {

class UserDefaults;

class WelcomeState {
public:
    static QString hasSeenWelcomeKey();

    explicit WelcomeState(UserDefaults &defaults);

    UserDefaults &defaults() const { return *m_defaults; }
    // False while the value is absent (or not a Boolean).
    bool hasSeenWelcome() const;
    void setHasSeenWelcome(bool seen);

private:
    UserDefaults *m_defaults;
};

} // namespace lumetra
