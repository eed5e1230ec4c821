/*
 * Holds the decisions of the packet fault tool apart from its input and output: it turns arguments
 * into a Plan, stdin lines into Commands, packet bytes into ports, and each packet into a verdict
 * with a release time. The Plan is only read once packets flow; everything that changes lives in
 * the Schedule, where admit queues packets, stall moves the hold time and next_release tells how
 * long to wait. No function here reads a clock: the time comes in as `now`, in microseconds, and
 * must be on one clock for all three. Parsers return false with a message in `error`.
 */
#include "tools/netfault/fault_plan.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace netfault {
namespace {

constexpr std::int64_t longest_ms = 600'000;  // ten minutes: any longer delay or stall is a typo

// A whole decimal number in [0, most], nothing else in the text.
bool whole(const std::string& text, std::int64_t most, std::int64_t& value) {
    const char* end = text.data() + text.size();
    // from_chars skips no leading blanks and takes no plus sign, and it stops at the first
    // character that is not a digit, so "12x" parses as 12 and only the `stop == end` test refuses
    // it. A number outside the range has already been stored in `value` when false comes back, so
    // callers must not use it then.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && value >= 0 && value <= most;
}

// A percentage with up to four decimals ("1", "0.5", "12.25"), as millionths.
bool percent(const std::string& text, std::uint32_t& ppm) {
    const std::size_t dot = text.find('.');
    const std::string units = text.substr(0, dot);
    std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    // A dot must have digits on both sides: ".5" and "1." are refused, and so is a fifth decimal,
    // which millionths could not hold.
    if (units.empty() || decimals.size() > 4 || (dot != std::string::npos && decimals.empty())) return false;
    std::int64_t u = 0, d = 0;
    if (!whole(units, 100, u)) return false;
    // Padding on the right gives the decimals their place value: "0.5" becomes "5000", so 0 *
    // 10'000 + 5000 = 5000 millionths.
    decimals.resize(4, '0');
    if (!whole(decimals, 9999, d)) return false;
    const std::int64_t value = u * 10'000 + d;
    // Units of 100 pass the check above, so 100.0001 (1'000'001) has to be stopped here.
    if (value > 1'000'000) return false;
    ppm = static_cast<std::uint32_t>(value);
    return true;
}

// Milliseconds in the text, microseconds out, the unit the schedule counts in. `us` is left alone
// on failure.
bool millis(const std::string& text, std::int64_t& us) {
    std::int64_t ms = 0;
    if (!whole(text, longest_ms, ms)) return false;
    us = ms * 1000;
    return true;
}

// Port 0 is refused although whole() lets it through.
bool tcp_port(const std::string& text, std::int64_t& port) {
    return whole(text, 65535, port) && port > 0;
}

}  // namespace

const char* usage() {
    return "usage: larkspin-netfault --port PORT | --udp [options]\n"
           "Delays, drops and stalls the TCP packets to and from PORT (with --udp, every\n"
           "UDP packet instead) on loopback, inside\n"
           "a network namespace of its own (it needs CAP_NET_ADMIN there). It adds its\n"
           "iptables-legacy and ip6tables-legacy rules on start and removes them on exit.\n"
           "  --port PORT        the game's TCP port (RetroArch netplay: 55435)\n"
           "  --udp              every UDP packet instead (browsers' WebRTC; no cuts)\n"
           "  --forward          the packets this namespace forwards (a router's), not\n"
           "                     loopback's: every address here must be a test's own\n"
           "                     (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24, 198.18.0.0/15)\n"
           "  --queue N          the NFQUEUE number (default 0)\n"
           "  --delay MS         hold each packet MS milliseconds (default 0)\n"
           "  --jitter MS        give or take up to MS milliseconds (at most --delay)\n"
           "  --loss PERCENT     drop this share of packets, e.g. 1 or 0.5 (default 0)\n"
           "  --reorder          let jitter reorder packets (default: order kept)\n"
           "  --seed N           of the jitter and loss draws (default 1)\n"
           "  --stall-at MS      hold every packet from MS milliseconds after start ...\n"
           "  --stall-for MS     ... for MS milliseconds (default 2000; also on SIGUSR1)\n"
           "  --help             this text\n"
           "Commands on stdin, one a line: 'stall MS', 'cut PORT' (drop every packet to\n"
           "or from that TCP port: one peer's connection), 'mend PORT', 'stats', 'quit'.\n"
           "It prints 'netfault: ready' once its rules are in, and on exit (stdin closed,\n"
           "'quit', SIGTERM or SIGINT) a last line 'netfault: seen N held N dropped N cut N\n"
           "stalls N overruns N' (overruns: queued packets the kernel could not hand over).\n";
}

// Options may come in any order and a repeated one overwrites the earlier value. Rules between two
// options are therefore checked only after the loop. On failure the plan keeps what was parsed so
// far and is not to be used.
bool parse_plan(int argc, const char* const* argv, Plan& plan, std::string& error) {
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            // Returns at once, so --help works without --port or --udp and whatever follows it is
            // not checked.
            plan.help = true;
            return true;
        }
        if (name == "--reorder" || name == "--udp" || name == "--forward") {
            (name == "--udp" ? plan.udp : name == "--forward" ? plan.forward : plan.reorder) = true;
            continue;
        }
        // From here each option takes the next argument as its value, whatever it looks like:
        // "--delay --udp" is a bad value for --delay, not two options.
        if (i + 1 >= argc) {
            error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
            return false;
        }
        const std::string value = argv[++i];
        std::int64_t number = 0;
        bool ok = false;
        if (name == "--port") {
            ok = port_given = tcp_port(value, number);
            // The narrowing may cut a refused number short, but `ok` is then false and the plan is
            // rejected below.
            plan.port = static_cast<std::uint16_t>(number);
        } else if (name == "--queue") {
            ok = whole(value, 65535, number);
            plan.queue = static_cast<unsigned>(number);
        } else if (name == "--delay") {
            ok = millis(value, plan.delay_us);
        } else if (name == "--jitter") {
            ok = millis(value, plan.jitter_us);
        } else if (name == "--loss") {
            ok = percent(value, plan.loss_ppm);
        } else if (name == "--seed") {
            ok = whole(value, INT64_MAX, number);
            plan.seed = static_cast<std::uint64_t>(number);
        } else if (name == "--stall-at") {
            ok = millis(value, plan.stall_at_us);
        } else if (name == "--stall-for") {
            ok = millis(value, plan.stall_us);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": '" + value + "'";
            return false;
        }
    }
    // Exactly one of the two must be given; equal flags mean both or neither.
    if (port_given == plan.udp) {
        error = plan.udp ? "--port and --udp do not go together" : "--port or --udp is required";
        return false;
    }
    // With jitter no larger than the delay, the earliest release is `now` itself, never a time
    // before the packet arrived.
    if (plan.jitter_us > plan.delay_us) {
        error = "--jitter must not exceed --delay";
        return false;
    }
    return true;
}

// Takes the address in host byte order, first octet in the top byte. Each test compares only the
// leading `bits` bits: for the /15 the shift is 17, so second octets 18 and 19 both match.
bool test_address(std::uint32_t address) {
    const auto in = [address](std::uint32_t network, int bits) {
        return (address >> (32 - bits)) == (network >> (32 - bits));
    };
    return in(0x7f000000, 8) || in(0xc0000200, 24) || in(0xc6336400, 24) || in(0xcb007100, 24) ||
           in(0xc6120000, 15);
}

// Splits the line at blanks, with '\r' among them so that a CRLF line end does no harm.
// `command.value` is microseconds for a stall, a port for cut and mend, and 0 for the rest. An
// empty line is an unknown command.
bool parse_command(const std::string& line, Command& command, std::string& error) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos) break;
        const std::size_t stop = line.find_first_of(" \t\r", start);
        words.push_back(line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        at = stop == std::string::npos ? line.size() : stop;
    }
    const struct {
        const char* name;
        CommandKind kind;
        // Parser of the command's one argument; null means the command takes none.
        bool (*value)(const std::string&, std::int64_t&);
    } known[] = {{"stall", CommandKind::stall, millis}, {"cut", CommandKind::cut, tcp_port},
                 {"mend", CommandKind::mend, tcp_port}, {"stats", CommandKind::stats, nullptr},
                 {"quit", CommandKind::quit, nullptr}};
    for (const auto& k : known) {
        if (words.empty() || words[0] != k.name) continue;
        command.kind = k.kind;
        command.value = 0;
        // The word count is tested first, so words[1] is read only when it exists.
        if (words.size() != (k.value != nullptr ? 2u : 1u) || (k.value != nullptr && !k.value(words[1], command.value))) {
            error = std::string("usage: ") + k.name + (k.value == nullptr ? "" : k.kind == CommandKind::stall ? " MS" : " PORT");
            return false;
        }
        return true;
    }
    error = "unknown command '" + line + "'";
    return false;
}

// Reads the ports from a raw IP packet, header first. False means that it is not TCP, is too short
// or has no TCP header to read; `ports` is then unchanged.
bool tcp_ports(const std::uint8_t* packet, std::size_t size, Ports& ports) {
    constexpr std::uint8_t tcp = 6;
    if (packet == nullptr || size < 1) return false;
    std::size_t header = 0;
    switch (packet[0] >> 4) {
    case 4: {
        if (size < 20) return false;
        // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
        header = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
        // The mask removes the three flag bits. Any fragment but the first has a non-zero offset
        // and carries payload where the ports would be.
        const unsigned fragment_offset = (packet[6] & 0x1fu) << 8 | packet[7];
        if (header < 20 || packet[9] != tcp || fragment_offset != 0) return false;
        break;
    }
    case 6:
        header = 40;
        if (size < header || packet[6] != tcp) return false;  // extension headers are not looked through
        break;
    default:
        return false;
    }
    // The IPv4 header may be up to 60 bytes long, so the size is checked again before the four
    // port bytes are read.
    if (size < header + 4) return false;
    ports.source = static_cast<std::uint16_t>(packet[header] << 8 | packet[header + 1]);
    ports.destination = static_cast<std::uint16_t>(packet[header + 2] << 8 | packet[header + 3]);
    return true;
}

// Either end may match, so one port cuts both directions of a connection. A packet without ports
// is never cut.
bool is_cut(const Schedule& schedule, const Held& packet) {
    return packet.has_ports &&
           (schedule.cut.count(packet.ports.source) != 0 || schedule.cut.count(packet.ports.destination) != 0);
}

// The order of the steps matters. Cut packets leave before any random draw, and loss or jitter set
// to zero draws nothing, so the same seed gives the same faults only for the same options, cuts
// and sequence of packets.
Verdict admit(const Plan& plan, Schedule& schedule, const Held& packet, std::int64_t now) {
    ++schedule.counts.seen;
    if (is_cut(schedule, packet)) {
        ++schedule.counts.cut;
        return Verdict::cut;
    }
    if (plan.loss_ppm > 0 && schedule.random() % 1'000'000 < plan.loss_ppm) {
        ++schedule.counts.dropped;
        return Verdict::drop;
    }
    std::int64_t release = now + plan.delay_us;
    if (plan.jitter_us > 0) {
        // The span counts both ends and zero: a jitter of 10'000 us draws 0 to 20'000, which
        // becomes -10'000 to +10'000.
        const auto span = static_cast<std::uint64_t>(2 * plan.jitter_us + 1);
        release += static_cast<std::int64_t>(schedule.random() % span) - plan.jitter_us;
    }
    // Keeps the order by lifting a release to the latest one so far. With 50 ms delay and 10 ms
    // jitter, a packet at 0 may leave at 60; one at 5 that draws 45 waits until 60 too.
    if (!plan.reorder && release < schedule.last_release) release = schedule.last_release;
    if (release < schedule.hold_until) release = schedule.hold_until;
    schedule.last_release = std::max(schedule.last_release, release);
    schedule.queue.emplace(release, packet);
    ++schedule.counts.held;
    return Verdict::hold;
}

// Stalls overlap rather than add up, and a shorter one cannot end a longer one early: with a hold
// until 5 s, a 2 s stall at 4 s extends it to 6 s, one at 1 s changes nothing but the count.
void stall(Schedule& schedule, std::int64_t now, std::int64_t length) {
    ++schedule.counts.stalls;
    schedule.hold_until = std::max(schedule.hold_until, now + length);
}

// Microseconds until the first queued packet may go: 0 when it is due, -1 when nothing is queued.
std::int64_t next_release(const Schedule& schedule, std::int64_t now) {
    if (schedule.queue.empty()) return -1;
    // Packets queued before a stall keep their earlier release time, so the hold has to be applied
    // again here.
    const std::int64_t at = std::max(schedule.queue.begin()->first, schedule.hold_until);
    return at > now ? at - now : 0;
}

}  // namespace netfault
