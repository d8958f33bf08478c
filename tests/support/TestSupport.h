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

} // namespace lumetra::test
