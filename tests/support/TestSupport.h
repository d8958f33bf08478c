#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QColor>
#include <QString>

namespace lumetra::test {

// Reads a whole file; fails the current test when it cannot.
QByteArray readFile(const QString &path);
// Writes a whole file, creating it with mode 0600; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

// A real PNG image of `width` × `height` pixels in one colour.
QByteArray pngBytes(int width = 2, int height = 2, QColor color = Qt::red);

// Root reads and writes files and folders whatever their modes say. The tests of unreadable or
// unwritable ones drop that override from the calling thread's effective capabilities (call it
// from the main thread before any worker exists: threads made later inherit the reduced set); fails
// the current test when the kernel refuses. Does nothing for another user.
void dropFileAccessOverride();

} // namespace lumetra::test
