// tu-sim: a simulated Teacher Unit.
//
// It plays the unit's state channel on UDP port 8080 and is scripted through
// standard input, one command a line; it answers each command with an "ok"
// or "error" line and reports every datagram it receives, decoded, as one
// JSON line on standard output. Commands:
//
//   online MASK           stations connected (bit n-1 = station n; 0x.. for hex)
//   calling MASK          stations calling
//   firmware A.B.C.D      the firmware version it reports
//   mac XX:XX:XX:XX:XX:XX the MAC address it reports
//   volumes H R REC       its volumes (its sequence number changes)
//   split 0|1             its split flag (its sequence number changes)
//   route A|B ROW WORD V  one routing word (its sequence number changes)
//   sequence N            sets the sequence number as it stands
//   reserved N            the value it sends in the reserved field
//   fromconsole N         the value it sends in the fromConsole field
//   silent on|off         stops or resumes sending (it still listens)
//   port N                sends from source port N instead of 8080
//   peer A.B.C.D|free     pairs with that console, or becomes free
//   hear A.B.C.D          counts that console as heard
//   takeover on|off       whether it honours takeover requests (on)
//   tellall on|off        while paired, also sends to every console heard (off)
//   adopt on|off          takes the paired console's volumes and routing (off)
//   interval MS           send interval (500)
//   release MS            frees itself when the paired console is silent this
//                         long (5000; 0 = never)
//   send                  sends one round now
//   fuzz COUNT SEED ADDR  throws COUNT random datagrams at ADDR:8080 from 8080
//                         and from other ports
//   cut FROM TO ADDR      sends its datagram cut to each length FROM to TO
//                         (at most 862) to ADDR:8080, each with a new
//                         sequence number
//   status                reports its own state
//   quit
//
// Without standard input (started in the background) it just plays a free
// unit with no stations.
//
// The file channel on port 69 (filechannel.h) takes the same kind of lines,
// each beginning with "file":
//
//   file serve PATH|none  the database copy it serves (the file's bytes; the
//                         header is added when it goes out)
//   file end padded|unpadded|sentinel
//                         how the copy ends: padded to whole blocks and an
//                         empty DATA (padded); the rest in a shorter DATA
//                         (unpadded); the same with the sentinel in the CRC
//                         field (sentinel)
//   file sentinel on|off  the sentinel in the CRC field, however the copy ends
//   file cut N            leaves out the copy's last N bytes; the length field
//                         still counts them (0)
//   file claim N          the length field counts N bytes more than the copy
//                         has, none of which it sends (0): with the sentinel,
//                         a unit that sends fewer bytes than its length field
//                         says, the whole file among them
//   file corrupt on|off   sends a wrong CRC
//   file lose N           the next DATA N it sends or receives is lost
//   file repeat N         the next DATA N it sends goes twice; the next it
//                         receives is acknowledged twice
//                         (block numbers wrap: 65535 is followed by 0)
//   file from normal|port N|host A.B.C.D
//                         answers from port 69, from port N, or from another
//                         address of this host
//   file silent on|off    ignores every request and block
//   file writes take|ignore
//                         takes uploads (take), or ignores every write
//                         request, so every upload, while it still serves its
//                         copy: a unit that never takes an upload (ignore)
//   file trace on|off     reports every datagram it receives (off)
//   file delay MS         every answer goes out MS later (0): each block of
//                         its copy MS after the ACK of the one before
//   file idle MS          pause that ends an upload without a shorter block (400)
//   file save PATH        writes the last upload it received to PATH
//   file status           reports the channel's state
#include "filechannel.h"
#include "statechannel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printJson(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: tu-sim (commands on standard input; see the source)\n");
        return 2;
    }

    StateChannel state(printJson);
    if (!state.start()) {
        printJson({{"event", "error"}, {"error", "cannot bind port 8080"}});
        return 1;
    }

    FileChannel files(printJson);
    if (!files.start()) {
        printJson({{"event", "error"}, {"error", "cannot bind port 69"}});
        return 1;
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // No more commands (or none at all, started in the background):
            // the unit goes on as it is.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            if (line == QLatin1String("quit")) {
                app.quit();
                return;
            }
            const QString error = line.startsWith(QLatin1String("file "))
                                      ? files.command(line.mid(5))
                                      : state.command(line);
            if (error.isEmpty())
                printJson({{"event", "ok"}, {"command", line}});
            else
                printJson({{"event", "error"}, {"command", line}, {"error", error}});
        }
    });
    return app.exec();
}
