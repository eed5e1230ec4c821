// larkspin-netfault's decisions: what its command line and stdin commands
// accept, which TCP ports it reads from a queued packet, and when each packet
// goes on. The kernel side is tested by the netplay tests under faults.
#include "tools/netfault/fault_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace {

using netfault::Plan;

// Puts the program name in front, where argv[0] belongs, so the tests list only the options. The
// vector is taken by value, which leaves the caller's list as it was.
bool parse(std::vector<const char*> args, Plan& plan, std::string& error) {
    args.insert(args.begin(), "larkspin-netfault");
    return netfault::parse_plan(static_cast<int>(args.size()), args.data(), plan, error);
}

TEST(NetfaultPlan, ReadsEveryOption) {
    Plan plan;
    std::string error;
    ASSERT_TRUE(parse({"--port", "55435", "--queue", "3", "--delay", "40", "--jitter", "10", "--loss", "0.25",
                       "--reorder", "--seed", "9", "--stall-at", "500", "--stall-for", "2000"},
                      plan, error))
        << error;
    // Times are given in milliseconds and kept in microseconds, so 40 becomes 40,000. Loss is
    // given in percent and kept in parts per million, so 0.25 becomes 2,500.
    EXPECT_EQ(plan.port, 55435);
    EXPECT_EQ(plan.queue, 3u);
    EXPECT_EQ(plan.delay_us, 40'000);
    EXPECT_EQ(plan.jitter_us, 10'000);
    EXPECT_EQ(plan.loss_ppm, 2'500u);
    EXPECT_TRUE(plan.reorder);
    EXPECT_EQ(plan.seed, 9u);
    EXPECT_EQ(plan.stall_at_us, 500'000);
    EXPECT_EQ(plan.stall_us, 2'000'000);
}

TEST(NetfaultPlan, ForwardGoesWithEitherKindOfTraffic) {
    Plan plan;
    std::string error;
    ASSERT_TRUE(parse({"--udp", "--forward"}, plan, error)) << error;
    EXPECT_TRUE(plan.udp && plan.forward);
    Plan tcp;
    ASSERT_TRUE(parse({"--forward", "--port", "443"}, tcp, error)) << error;
    EXPECT_TRUE(tcp.forward && !tcp.udp);
}

// Where --forward may run: only among addresses no real network uses.
TEST(NetfaultPlan, ForwardsOnlyAmongTheTestsOwnAddresses) {
    // Addresses are numbers with the first octet in the top byte. Most accepted ranges are paired
    // with a neighbour just outside, which catches a mask that is one bit too wide; the 198.18
    // range spans two second octets, 18 and 19, and ends before 20.
    const struct {
        std::uint32_t address;
        bool own;
    } table[] = {
        {0x7f000001, true},   // 127.0.0.1
        {0xc0000201, true},   // 192.0.2.1
        {0xc00002ff, true},   // 192.0.2.255
        {0xc0000301, false},  // 192.0.3.1
        {0xc6336401, true},   // 198.51.100.1
        {0xc6336501, false},  // 198.51.101.1
        {0xcb007101, true},   // 203.0.113.1
        {0xcb007001, false},  // 203.0.112.1
        {0xc6120101, true},   // 198.18.1.1
        {0xc613ffff, true},   // 198.19.255.255
        {0xc6140001, false},  // 198.20.0.1
        {0xc0a80101, false},  // 192.168.1.1
        {0x0a000001, false},  // 10.0.0.1
        {0x08080808, false},  // 8.8.8.8
    };
    for (const auto& row : table) EXPECT_EQ(netfault::test_address(row.address), row.own) << std::hex << row.address;
}

TEST(NetfaultPlan, RefusesWhatIsNotExactlyANumberInRange) {
    const std::vector<std::vector<const char*>> bad = {
        {},                                               // no port
        {"--port", "0"},          {"--port", "65536"},    {"--port", "-1"},   {"--port", "55435x"},
        {"--port", ""},           {"--port", " 1"},       {"--port"},         {"--port", "1", "--delay"},
        {"--port", "1", "--delay", "600001"},             {"--port", "1", "--delay", "99999999999999999999"},
        {"--port", "1", "--loss", "100.0001"},            {"--port", "1", "--loss", "1."},
        {"--port", "1", "--loss", ".5"},                  {"--port", "1", "--loss", "0.12345"},
        {"--port", "1", "--loss", "1e2"},                 {"--port", "1", "--jitter", "5"},  // more than the delay
        {"--port", "1", "--speed", "2"},                  {"--port", "1", "stray"},
        {"--port", "1", "--udp"},                         // one kind of traffic or the other
    };
    for (const auto& args : bad) {
        // A fresh plan and error for each row, so nothing parsed from an earlier row can hide a
        // missing refusal or message.
        Plan plan;
        std::string error;
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        EXPECT_FALSE(parse(args, plan, error)) << shown;
        EXPECT_FALSE(error.empty()) << shown;
    }
    Plan plan;
    std::string error;
    // The upper end itself is allowed: 100 % is 1,000,000 ppm, while 100.0001 above is refused.
    // Four decimals are the finest step, since 0.0001 % is exactly 1 ppm, which is why 0.12345 is
    // refused too.
    ASSERT_TRUE(parse({"--port", "1", "--loss", "100"}, plan, error)) << error;
    EXPECT_EQ(plan.loss_ppm, 1'000'000u);
    EXPECT_FALSE(plan.udp);
    Plan udp;
    // UDP traffic needs no port, and the plan's port then stays 0.
    ASSERT_TRUE(parse({"--udp", "--delay", "40"}, udp, error)) << error;
    EXPECT_TRUE(udp.udp);
    EXPECT_EQ(udp.port, 0);
}

// The meaning of value depends on the kind: for a stall it is a duration, given in milliseconds
// and kept in microseconds; for a cut it is a port number.
TEST(NetfaultPlan, ReadsCommandsAndRefusesOthers) {
    netfault::Command c;
    std::string error;
    ASSERT_TRUE(netfault::parse_command("stall 2000", c, error));
    EXPECT_EQ(c.kind, netfault::CommandKind::stall);
    EXPECT_EQ(c.value, 2'000'000);
    // Extra spaces and a trailing carriage return are tolerated around the words.
    ASSERT_TRUE(netfault::parse_command(" cut  43210 \r", c, error));
    EXPECT_EQ(c.kind, netfault::CommandKind::cut);
    EXPECT_EQ(c.value, 43210);
    ASSERT_TRUE(netfault::parse_command("quit", c, error));
    EXPECT_EQ(c.kind, netfault::CommandKind::quit);
    // Refused are an empty line, a missing or surplus argument, a port outside 1 to 65535, a
    // negative time and an unknown word.
    for (const char* line : {"", "cut", "cut 0", "cut 70000", "cut 12 13", "mend x", "stats now", "stall -5", "halt"}) {
        EXPECT_FALSE(netfault::parse_command(line, c, error)) << line;
    }
}

// An IPv4 or IPv6 header, then the TCP ports 0xd4ca (54474) -> 0xd88b (55435).
std::vector<std::uint8_t> packet(int version, std::size_t options = 0) {
    std::vector<std::uint8_t> p(version == 4 ? 20 + options : 40, 0);
    // In IPv4 the low half of the first byte is the header length in 32-bit words, so 8 bytes of
    // options give 0x47, which is 7 words or 28 bytes. IPv6 has only the version in the upper
    // half, and its header is fixed at 40 bytes.
    p[0] = static_cast<std::uint8_t>(version == 4 ? 0x45 + options / 4 : 0x60);
    // The protocol number sits at byte 9 in IPv4 and at byte 6 (next header) in IPv6; 6 means TCP.
    p[version == 4 ? 9 : 6] = 6;
    // Ports are big-endian, source first. The four zero bytes after them start the rest of the TCP
    // header.
    for (std::uint8_t b : {0xd4, 0xca, 0xd8, 0x8b, 0, 0, 0, 0}) p.push_back(b);
    return p;
}

TEST(NetfaultPackets, ReadsTcpPortsAndNothingBeyondThePacket) {
    for (auto [version, options] : {std::pair{4, 0}, {4, 8}, {6, 0}}) {
        std::vector<std::uint8_t> p = packet(version, options);
        netfault::Ports ports;
        ASSERT_TRUE(netfault::tcp_ports(p.data(), p.size(), ports)) << version;
        EXPECT_EQ(ports.source, 54474);
        EXPECT_EQ(ports.destination, 55435);
        const std::size_t header = version == 4 ? 20 + options : 40;
        // The two ports fill the 4 bytes after the IP header, so each shorter prefix must be
        // refused: for a plain IPv4 packet that is every length from 0 to 23.
        for (std::size_t cut = 0; cut < header + 4; ++cut) {
            // The copy holds just the bytes that are left, so the parser has to rely on the size
            // it is given.
            std::vector<std::uint8_t> shorter(p.begin(), p.begin() + static_cast<long>(cut));
            EXPECT_FALSE(netfault::tcp_ports(shorter.data(), shorter.size(), ports)) << version << " cut at " << cut;
        }
    }
    netfault::Ports ports;
    std::vector<std::uint8_t> udp = packet(4);
    // Protocol 17 is UDP, whose ports must not be taken for TCP ones.
    udp[9] = 17;
    EXPECT_FALSE(netfault::tcp_ports(udp.data(), udp.size(), ports));
    std::vector<std::uint8_t> fragment = packet(4);
    fragment[7] = 1;  // a later fragment holds no TCP header
    EXPECT_FALSE(netfault::tcp_ports(fragment.data(), fragment.size(), ports));
    std::vector<std::uint8_t> short_header = packet(4);
    // The low half says 4 words, or 16 bytes, which would place the ports inside the fixed part of
    // the IP header.
    short_header[0] = 0x44;  // a header length below 20 bytes
    EXPECT_FALSE(netfault::tcp_ports(short_header.data(), short_header.size(), ports));
}

// Takes out everything due at the given time and returns the ids in release order. next_release
// gives 0 when the front packet is due, the time still to wait when it is not, and -1 when the
// queue is empty, so the loop ends in both other cases. The queue is keyed by release time, hence
// its front is the earliest.
std::vector<std::uint32_t> released(netfault::Schedule& s, std::int64_t now) {
    std::vector<std::uint32_t> out;
    while (netfault::next_release(s, now) == 0) {
        out.push_back(s.queue.begin()->second.id);
        s.queue.erase(s.queue.begin());
    }
    return out;
}

TEST(NetfaultSchedule, KeepsOrderUnderJitterAndHoldsEverythingInAStall) {
    Plan plan;
    plan.delay_us = 40'000;
    plan.jitter_us = 10'000;
    for (bool reorder : {false, true}) {
        plan.reorder = reorder;
        netfault::Schedule s;
        std::int64_t latest = 0;
        for (std::uint32_t id = 0; id < 200; ++id) {
            // Packets arrive 100 us apart, far closer than the 10,000 us of jitter either way, so
            // their own release times would overlap. Without reorder the schedule has to keep them
            // in line.
            ASSERT_EQ(netfault::admit(plan, s, {id, {}, false}, id * 100), netfault::Verdict::hold);
            // The last key is the latest release time so far; releasing at the final maximum
            // empties the queue in one go.
            latest = std::max(latest, s.queue.rbegin()->first);
        }
        // The first packet goes on within the delay give or take the jitter, none before.
        EXPECT_GE(netfault::next_release(s, 0), 30'000);
        EXPECT_LE(netfault::next_release(s, 0), 50'000);
        // The earliest possible release is 40,000 - 10,000 = 30,000 us after the first arrival at
        // 0, so one microsecond before that nothing may leave.
        EXPECT_TRUE(released(s, 29'999).empty());
        std::vector<std::uint32_t> order = released(s, latest);
        ASSERT_EQ(order.size(), 200u);
        EXPECT_EQ(std::is_sorted(order.begin(), order.end()), !reorder);  // 200 draws of jitter do reorder
    }
    netfault::Schedule s;
    plan.reorder = false;
    netfault::admit(plan, s, {1, {}, false}, 0);
    // The stall runs from 10,000 to 510,000 us. Packet 1 was admitted before it and would have
    // been due between 30,000 and 50,000, so the stall must also hold packets already queued.
    // Packet 2 arrives during it, at 20,000, with 490,000 left to wait.
    netfault::stall(s, 10'000, 500'000);
    netfault::admit(plan, s, {2, {}, false}, 20'000);
    EXPECT_EQ(netfault::next_release(s, 20'000), 490'000);
    EXPECT_TRUE(released(s, 509'999).empty());
    // Both become due at the very end of the stall and still leave in order of arrival.
    EXPECT_EQ(released(s, 510'000), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(netfault::next_release(s, 510'000), -1);
}

TEST(NetfaultSchedule, DropsCutPortsBothWaysAndTheChosenShare) {
    Plan plan;
    netfault::Schedule s;
    s.cut.insert(40000);
    // A cut port matches as source or as destination, so both directions of the connection stop.
    // Another port passes, and so does packet 4, which carries no ports.
    EXPECT_EQ(netfault::admit(plan, s, {1, {40000, 55435}, true}, 0), netfault::Verdict::cut);
    EXPECT_EQ(netfault::admit(plan, s, {2, {55435, 40000}, true}, 0), netfault::Verdict::cut);
    EXPECT_EQ(netfault::admit(plan, s, {3, {40001, 55435}, true}, 0), netfault::Verdict::hold);
    EXPECT_EQ(netfault::admit(plan, s, {4, {}, false}, 0), netfault::Verdict::hold);
    EXPECT_EQ(s.counts.cut, 2u);

    plan.loss_ppm = 100'000;  // 10 %
    netfault::Schedule lossy;
    for (std::uint32_t id = 0; id < 10'000; ++id) netfault::admit(plan, lossy, {id, {}, false}, 0);
    EXPECT_EQ(lossy.counts.seen, 10'000u);
    EXPECT_EQ(lossy.counts.dropped + lossy.counts.held, 10'000u);
    // A 10 % loss over 10,000 packets gives 1,000 drops on average with a standard deviation of
    // about 30, so the margin of 150 is five deviations wide.
    EXPECT_NEAR(static_cast<double>(lossy.counts.dropped), 1'000.0, 150.0);
}

}  // namespace
