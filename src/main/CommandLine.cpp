/*
 * Decides, from argv and two environment variables, whether the program starts or ends at once
 * with a message. read() checks each argument and returns a Reading; answer() prints what that
 * Reading asks for and returns an exit status, where the negative value lets main go on. Qt's
 * options are only checked here: argv is not changed, so QApplication still finds them.
 */
#include "CommandLine.h"

#include "app/telemetry/BuildSettings.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lumetra::commandline {

namespace {

// The options QGuiApplication and QApplication take (with one dash or two), and whether a value
// follows each.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr std::array qtOptions{
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"geometry", true},
    QtOption{"title", true},           QtOption{"icon", true},
    QtOption{"display", true},         QtOption{"name", true},
    QtOption{"session", true},         QtOption{"style", true},
    QtOption{"stylesheet", true},      QtOption{"reverse", false},
    QtOption{"widgetcount", false},    QtOption{"nograb", false},
    QtOption{"dograb", false},         QtOption{"sync", false},
};

// A variable that is set but empty counts as unset, so DISPLAY="" alone does not pass for a
// display.
bool isSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

// The first argument that is not accepted ends the reading at once, so "--help --bogus" is misuse
// and not help. Help and version are only noted in the loop and decided after it.
Reading read(int argc, const char *const *argv)
{
    bool help = false, version = false, displayGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument == "-v" || argument == "--version") {
            version = true;
            continue;
        }
        // Accepted without effect here; main hands the full argument list to AppDelegate, which is
        // where a launch is told from a relaunch.
        if (argument == "--login-item" || argument == "--relaunch")
            continue;
        std::string_view name = argument;
        // A lone "-" or "--" and a plain word fail both tests and are refused as unexpected.
        // "---style" loses two dashes, and the "-style" left over matches no option.
        if (name.size() > 2 && name.substr(0, 2) == "--")
            name.remove_prefix(2);
        else if (name.size() > 1 && name[0] == '-' && name[1] != '-')
            name.remove_prefix(1);
        else
            return {Verdict::misused, "unexpected argument '" + std::string(argument) + "'"};
        // "-style=Fusion" gives the value in the same argument.
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        // Without an equals sign the count is npos, which keeps the whole name; "style=Fusion"
        // becomes "style".
        name = name.substr(0, equals);
        const QtOption *qt = nullptr;
        for (const QtOption &option : qtOptions) {
            if (option.name == name)
                qt = &option;
        }
        // A value attached to a switch, as in "-reverse=1", is refused like an unknown name.
        if (qt == nullptr || (valueAttached && !qt->takesValue))
            return {Verdict::misused, "unknown option '" + std::string(argument) + "'"};
        if (qt->takesValue && !valueAttached) {
            if (i + 1 >= argc)
                return {Verdict::misused, "option '" + std::string(argument) + "' needs a value"};
            // Steps over the value, so that it is not read as an option even if it begins with a
            // dash.
            ++i;
        }
        displayGiven = displayGiven || qt->name == "display";
    }
    // Help wins over version when both are given, and both come before the display test so that
    // they work without one.
    if (help)
        return {Verdict::help, {}};
    if (version)
        return {Verdict::version, {}};
    if (!displayGiven && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return {Verdict::noDisplay, {}};
    return {};
}

std::string usage()
{
    return "Usage: lumetra [options]\n"
           "\n"
           "Lumetra keeps a history of what is copied, in an encrypted database, and finds it again in a\n"
           "panel (Super+Shift+V). Started again while it runs, it shows the running copy's panel.\n"
           "\n"
           "Options:\n"
           "  -h, --help      Show this help and exit.\n"
           "  -v, --version   Show the version and exit.\n"
           "  --login-item    Start as at login: record without opening a window.\n"
           "  --relaunch      Take over from a copy that is restarting (Lumetra passes it itself).\n"
           "\n"
           "Qt's options (-style NAME, -platform NAME, -display DISPLAY, -reverse, ...) are accepted too.\n"
           "Lumetra needs a graphical X11 or XWayland session. See lumetra(1).\n";
}

std::string versionText()
{
    std::string text = "Lumetra " + build::appVersion().toStdString();
    const std::string number = build::buildNumber().toStdString();
    if (!number.empty())
        text += " (build " + number + ")";
    return text + '\n';
}

std::string noDisplaySentence()
{
    return "Lumetra needs a graphical X11 or XWayland session; DISPLAY is not set.\n";
}

int answer(const Reading &reading)
{
    switch (reading.verdict) {
    case Verdict::run:
        return -1;
    case Verdict::help:
        std::fputs(usage().c_str(), stdout);
        return 0;
    case Verdict::version:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case Verdict::misused:
        // The complaint quotes what the user typed, so it is passed as an argument and never as
        // the format; a percent sign in it prints as it is.
        std::fprintf(stderr, "lumetra: %s\n\n%s", reading.complaint.c_str(), usage().c_str());
        return 2;
    case Verdict::noDisplay:
        std::fputs(noDisplaySentence().c_str(), stderr);
        return 1;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new verdict is not handled.
    return -1;
}

} // namespace lumetra::commandline
