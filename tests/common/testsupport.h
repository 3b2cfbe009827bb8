#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace testsupport {

// Where the build put a tool (tools/<name>/ builds into the binary dir's tools/).
QString toolPath(const QString &name);

// The test bench's host k (1-based), when the test runs under HOSTS n.
int benchHostCount();
QString benchNetns(int host);
QHostAddress benchAddress(int host);

// Arguments for QProcess("ip", ...) that run a program on bench host k.
QStringList onBenchHost(int host, const QString &program, const QStringList &args = {});

// The whole file, or false when it cannot be written in full.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// This process's resident memory in KiB, -1 when the system does not say.
qint64 residentKiB();

} // namespace testsupport
