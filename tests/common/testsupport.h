#pragma once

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

} // namespace testsupport
