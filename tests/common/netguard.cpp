// Linked into every test that opens sockets. Such a test must only ever run in
// a network namespace of its own (ctest's wrapper makes one, with loopback or
// the bench's 192.0.2.0/24 link and no route beyond). A namespace with a
// default route is a real network: started there by hand, the test stops
// before any socket opens.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool hasDefaultRoute()
{
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line); // column names
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        if (fields >> iface >> destination && destination == "00000000")
            return true;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, ref, use, flags, iface;
        if (fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> ref >> use
                   >> flags >> iface
            && destination == std::string(32, '0') && prefix == "00" && iface != "lo")
            return true;
    }
    return false;
}

struct NetGuard
{
    NetGuard()
    {
        if (hasDefaultRoute()) {
            std::fprintf(stderr, "netguard: this program opens sockets and must run in a network namespace "
                                 "of its own; run it through ctest, tools/run-test.sh or tools/testbench.sh\n");
            std::_Exit(3);
        }
    }
} guard;

} // namespace
