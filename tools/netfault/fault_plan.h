// What larkspin-netfault does to a game's TCP traffic, as plain records:
// its command line, the commands it takes on stdin while it runs, the TCP
// ports of a queued packet, and when each packet goes on (or that it is
// dropped). Nothing here touches the network; netfault.cpp does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

namespace netfault {

struct Plan {
    std::uint16_t port = 0;             // the game's TCP port: packets to or from it are queued
    bool udp = false;                   // instead, every UDP packet (a browser's WebRTC traffic)
    bool forward = false;               // the packets a router forwards, not loopback's
    unsigned queue = 0;                 // the NFQUEUE number
    std::int64_t delay_us = 0;          // each packet is held this long ...
    std::int64_t jitter_us = 0;         // ... give or take up to this much (uniformly)
    std::uint32_t loss_ppm = 0;         // share of packets dropped, in millionths
    bool reorder = false;               // let jitter reorder packets (else order is kept)
    std::uint64_t seed = 1;             // of the jitter and loss draws
    std::int64_t stall_at_us = -1;      // a stall this long after start (-1: none) ...
    std::int64_t stall_us = 2'000'000;  // ... lasting this long; also SIGUSR1's stall
    bool help = false;                  // --help: the usage was printed, nothing to run
};

// Reads the arguments into the plan (which starts with its defaults). On a
// mistake writes why into `error` and returns false. --port or --udp is required.
bool parse_plan(int argc, const char* const* argv, Plan& plan, std::string& error);
const char* usage();

// A command line on stdin while the tool runs.
enum class CommandKind { stall, cut, mend, stats, quit };
struct Command {
    CommandKind kind = CommandKind::stats;
    std::int64_t value = 0;  // stall: microseconds; cut, mend: the TCP port
};
bool parse_command(const std::string& line, Command& command, std::string& error);

// Whether an interface's IPv4 address (host order) may be where --forward
// runs: loopback, or the ranges set aside for documentation (192.0.2.0/24,
// 198.51.100.0/24, 203.0.113.0/24) and benchmarking (198.18.0.0/15), which
// no real network uses: a test's own namespaces.
bool test_address(std::uint32_t address);

// The TCP ports of an IPv4 or IPv6 packet (as queued: from its IP header on).
// False when it is not TCP, is a later fragment, or is cut short.
struct Ports {
    std::uint16_t source = 0, destination = 0;
};
bool tcp_ports(const std::uint8_t* packet, std::size_t size, Ports& ports);

// Packets held for release, in release order; ties keep arrival order.
struct Held {
    std::uint32_t id = 0;
    Ports ports;
    bool has_ports = false;
};

struct Counts {
    std::uint64_t seen = 0, held = 0, dropped = 0, cut = 0, stalls = 0;
};

struct Schedule {
    std::multimap<std::int64_t, Held> queue;  // by release time (microseconds)
    std::int64_t last_release = 0;            // of the latest packet queued (order keeping)
    std::int64_t hold_until = 0;              // a stall: nothing goes on before this
    std::set<std::uint16_t> cut;              // TCP ports whose packets are dropped
    Counts counts;
    std::mt19937_64 random;
};

enum class Verdict { hold, drop, cut };

bool is_cut(const Schedule& schedule, const Held& packet);
// One packet arrives at `now`: dropped (by a cut, or by chance), or queued.
Verdict admit(const Plan& plan, Schedule& schedule, const Held& packet, std::int64_t now);
// Holds everything, queued or still to come, until `now + length`.
void stall(Schedule& schedule, std::int64_t now, std::int64_t length);
// Microseconds until the next release (0: due now), -1 when nothing is held.
std::int64_t next_release(const Schedule& schedule, std::int64_t now);

}  // namespace netfault
