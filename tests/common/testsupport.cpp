#include "testsupport.h"

#include <QByteArray>

namespace testsupport {

QString toolPath(const QString &name)
{
    return QStringLiteral(CONSOLE_BINARY_DIR "/tools/") + name;
}

int benchHostCount()
{
    return qEnvironmentVariableIntValue("TESTBENCH_HOSTS");
}

QString benchNetns(int host)
{
    return qEnvironmentVariable(QStringLiteral("TESTBENCH_NETNS_%1").arg(host).toLatin1().constData());
}

QHostAddress benchAddress(int host)
{
    return QHostAddress(QStringLiteral("192.0.2.%1").arg(host));
}

QStringList onBenchHost(int host, const QString &program, const QStringList &args)
{
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), benchNetns(host), program} + args;
}

} // namespace testsupport
