// The main() of a folder program: `tests_app_panel tst_clipboardlist [QtTest arguments]` runs the
// test tst_clipboardlist as its own program would. The test sees its own name as the program's name
// (argv[0], and so the application name), so that the files and settings it makes are its own, as
// they were when every test was a program.

#include "suite/TestSuiteRegistry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test_suite {
namespace {

std::map<std::string, Entry> &entries()
{
    static std::map<std::string, Entry> registered;
    return registered;
}

} // namespace

bool add(const char *sourceFile, Entry entry)
{
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    entries().emplace(std::move(name), entry);
    return true;
}

} // namespace test_suite

int main(int argc, char *argv[])
{
    const auto &entries = test_suite::entries();
    const auto found = argc >= 2 ? entries.find(argv[1]) : entries.end();
    if (found == entries.end()) {
        std::fprintf(stderr, "usage: %s <test> [test arguments]; the tests of this program:\n", argv[0]);
        for (const auto &[name, entry] : entries)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test's name takes the place of the program's.
    std::vector<char *> arguments(argv + 1, argv + argc);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return found->second(count, arguments.data());
}
