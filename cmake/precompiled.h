// The standard and Qt headers that the test build (scripts/test's Clang tree, LUMETRA_PCH) reads once,
// as a precompiled header, instead of once per file. Only headers from outside the project are here:
// a file that misses an include of one of the project's headers still fails to compile.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtTest/QtTest>
#include <QtWidgets/QtWidgets>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
