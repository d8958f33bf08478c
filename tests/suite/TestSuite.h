#pragma once

// Read before every test of a folder program (the build puts it before each test in its batches): QTEST_MAIN and
// its GUILESS and APPLESS forms register the test under the name of its source file instead of
// defining main(). The program's main() (TestSuiteMain.cpp) runs the one test its first argument
// names, with the application object, the test object and the arguments that the test's own
// program would have had.

#include "suite/TestSuiteRegistry.h"

#include <QtTest/qtest.h>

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
