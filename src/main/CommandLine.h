#pragma once
// The command line, read before any Qt object exists, so that --help, --version, a wrong option and a
// missing display are answered on the terminal without a platform plugin.
#include <string>

namespace lumetra::commandline {

enum class Verdict {
    run,       // go on: start the application
    help,      // print the usage on standard output, exit 0
    version,   // print the version on standard output, exit 0
    misused,   // print the complaint and the usage on standard error, exit 2
    noDisplay, // print the display sentence on standard error, exit 1
};

struct Reading {
    Verdict verdict = Verdict::run;
    std::string complaint; // for misused: what was wrong, one line
};

// Reads argv (Qt's own options such as -style or -platform, with their values, are accepted) and the
// environment (DISPLAY, WAYLAND_DISPLAY).
Reading read(int argc, const char *const *argv);

// The texts the verdicts print, each ending in a newline.
std::string usage();
std::string versionText();
std::string noDisplaySentence();

// Prints what the reading asks for and returns the exit status; -1 for run.
int answer(const Reading &reading);

} // namespace lumetra::commandline
