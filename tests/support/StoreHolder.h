#pragma once
// Two-process tests of the store's lease: a test binary re-runs itself in a helper mode that holds
// a disk store open, and talks to it line by line.
#include <QByteArray>
#include <QString>

class QProcess;

namespace lumetra::test {

// The helper mode `--hold-store <database path>`: reads the key in hexadecimal from stdin, opens a
// disk store, says "ready" and holds it until its input ends. Each input line "save <uuid>" stores
// a history entry with that uuid and is acknowledged with "saved <uuid>" once committed. Returns
// the process's exit code.
int holdStore(const QString &databasePath);

// The next line the process prints, trimmed; empty when none comes within ten seconds.
QByteArray readLine(QProcess &process);

} // namespace lumetra::test
