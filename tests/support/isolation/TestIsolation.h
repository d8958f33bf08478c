#pragma once
// Every test program starts with QStandardPaths' test mode on (TestIsolation.cpp, linked into each
// test program on its own, since nothing else would pull it out of the support library): the
// settings, the database and the caches that code under test finds through QStandardPaths lie under
// "$HOME/.qttest", never in the person's own folders, even under a bare `ctest`. The two places the
// application finds from XDG variables itself (the telemetry state folder and the autostart entry)
// follow them there when they would lie in the real home. At start-up, and again when a test opts
// out, every place the application writes to is compared with the real home (the passwd entry's, not
// $HOME, which scripts/test points at a sandbox): a place under it, outside "~/.qttest", ends the
// program with a message that names it.
#include <QString>
#include <QStringList>

namespace lumetra::test {

// Turns test mode on and checks the places (the start-up function of every test program).
void isolate();

// For a test that needs the standard locations of its environment (XDG folders it points at
// throwaway folders itself, a HOME of its own): turns test mode off. Call it first thing in the
// test's constructor or initTestCase. Ends the program when the environment's locations lie under
// the real home (a run outside scripts/test): such a test must not run there.
void useEnvironmentStandardPaths();

// The places the application writes to (QStandardPaths' writable locations, the telemetry state
// folder, the autostart entry's folder) that lie under `realHome` outside its ".qttest" folder.
QStringList writablePlacesUnder(const QString &realHome);

// The home folder of the user in the passwd database, whatever $HOME says.
QString realHomeFolder();

} // namespace lumetra::test
