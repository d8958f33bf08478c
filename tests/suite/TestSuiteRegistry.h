#pragma once

// The tests of a folder program by name: TestSuite.h registers each test here, and the program's
// main() (TestSuiteMain.cpp) looks up the one its first argument names. Free of Qt, so that main()
// is compiled without QtTest's headers.

namespace test_suite {

using Entry = int (*)(int argc, char *argv[]);

// Registers `entry` under the base name of `sourceFile` ("tst_clipboardlist"); answers true so that
// it can initialise a static.
bool add(const char *sourceFile, Entry entry);

} // namespace test_suite
