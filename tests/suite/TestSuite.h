#pragma once

// Read before every test of a folder program (the build passes it with -include): QTEST_MAIN and
// its GUILESS and APPLESS forms register the test under the name of its source file instead of
// defining main(). The program's main() (TestSuiteMain.cpp) runs the one test its first argument
// names, with the application object, the test object and the arguments that the test's own
// program would have had.

#include <QtTest/qtest.h>

namespace test_suite {

using Entry = int (*)(int argc, char *argv[]);

// Registers `entry` under the base name of `sourceFile` ("tst_clipboardlist"); answers true so that
// it can initialise a static.
bool add(const char *sourceFile, Entry entry);

} // namespace test_suite

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                            \
    static int testSuiteEntry_##TestObject(int argc, char *argv[])                                                     \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    [[maybe_unused]] static const bool testSuiteAdded_##TestObject =                                                   \
        test_suite::add(__FILE__, &testSuiteEntry_##TestObject);
