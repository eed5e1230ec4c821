// larkspin-netfault: a bad network for a game's TCP traffic on loopback.
//
// It queues every packet to or from one TCP port (iptables-legacy and
// ip6tables-legacy NFQUEUE rules on OUTPUT of lo, which it adds on start and
// removes on exit) and gives each its verdict later: held for a delay give or
// take some jitter, dropped by chance, held longer during a stall, or dropped
// when it belongs to a cut connection. Only loopback may exist where it runs:
// it is meant for a network namespace of its own (`unshare -n`), so that
// nothing outside changes. With --forward it works on what a router
// namespace forwards instead (the FORWARD chain), and then every address
// there must be one of the ranges no real network uses (a test's own
// little internet). See fault_plan.h for the plan and usage().
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libnetfilter_queue/libnetfilter_queue.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/netfault/fault_plan.h"

extern char** environ;

namespace {

using netfault::Held;
using netfault::Plan;
using netfault::Schedule;

std::int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

void say(const std::string& line) {
    std::printf("netfault: %s\n", line.c_str());
    std::fflush(stdout);
}

// True when the network namespace holds loopback alone: then the rules
// below touch nothing but the test's own traffic.
bool only_loopback(std::string& others) {
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) return false;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
        if (std::strcmp(n->if_name, "lo") != 0) others += std::string(others.empty() ? "" : ", ") + n->if_name;
    }
    if_freenameindex(names);
    return others.empty();
}

// True when every IPv4 address here is a test's own (netfault::test_address)
// and every IPv6 one loopback or link-local: a router of a test's namespaces.
bool only_test_addresses(std::string& others) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return false;
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = "";
        bool own = true;
        if (a->ifa_addr->sa_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
            own = netfault::test_address(ntohl(address.s_addr));
            inet_ntop(AF_INET, &address, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const in6_addr address = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
            own = IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_LINKLOCAL(&address);
            inet_ntop(AF_INET6, &address, text, sizeof text);
        }
        if (!own) others += std::string(others.empty() ? "" : ", ") + text;
    }
    freeifaddrs(all);
    return others.empty();
}

// Runs a program with these arguments (no shell); true when it exits 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The queueing rules, IPv4 and IPv6, each direction of the port: on what
// loopback sends, or with --forward on what this namespace forwards.
std::vector<std::vector<std::string>> rules(const Plan& plan) {
    std::vector<std::vector<std::string>> out;
    for (const char* tables : {LARKSPIN_IPTABLES, LARKSPIN_IP6TABLES}) {
        std::vector<std::string> rule = {tables, "-w"};
        if (plan.forward) {
            rule.push_back("FORWARD");
        } else {
            rule.insert(rule.end(), {"OUTPUT", "-o", "lo"});
        }
        const std::vector<std::string> queue = {"-j", "NFQUEUE", "--queue-num", std::to_string(plan.queue)};
        if (plan.udp) {
            out.push_back(rule);
            out.back().insert(out.back().end(), {"-p", "udp"});
            out.back().insert(out.back().end(), queue.begin(), queue.end());
            continue;
        }
        for (const char* side : {"--dport", "--sport"}) {
            out.push_back(rule);
            out.back().insert(out.back().end(), {"-p", "tcp", side, std::to_string(plan.port)});
            out.back().insert(out.back().end(), queue.begin(), queue.end());
        }
    }
    return out;
}

bool change_rule(std::vector<std::string> rule, const char* action) {
    rule.insert(rule.begin() + 2, action);
    return run(rule);
}

struct Context {
    const Plan* plan;
    Schedule* schedule;
    nfq_q_handle* queue = nullptr;
};

int on_packet(nfq_q_handle* queue, nfgenmsg*, nfq_data* data, void* opaque) {
    auto& context = *static_cast<Context*>(opaque);
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (header == nullptr) return 0;
    Held packet;
    packet.id = ntohl(header->packet_id);
    unsigned char* payload = nullptr;
    const int size = nfq_get_payload(data, &payload);
    packet.has_ports = size > 0 && netfault::tcp_ports(payload, static_cast<std::size_t>(size), packet.ports);
    if (netfault::admit(*context.plan, *context.schedule, packet, now_us()) != netfault::Verdict::hold) {
        nfq_set_verdict(queue, packet.id, NF_DROP, 0, nullptr);
    }
    return 0;
}

// Gives every packet whose time has come its verdict.
void release_due(Context& context, std::int64_t now) {
    Schedule& s = *context.schedule;
    while (netfault::next_release(s, now) == 0) {
        const Held packet = s.queue.begin()->second;
        s.queue.erase(s.queue.begin());
        bool cut = netfault::is_cut(s, packet);
        if (cut) {
            --s.counts.held;
            ++s.counts.cut;
        }
        nfq_set_verdict(context.queue, packet.id, cut ? NF_DROP : NF_ACCEPT, 0, nullptr);
    }
}

std::string counts(const Schedule& s, std::uint64_t overruns) {
    const netfault::Counts& c = s.counts;
    return "seen " + std::to_string(c.seen) + " held " + std::to_string(c.held) + " dropped " +
           std::to_string(c.dropped) + " cut " + std::to_string(c.cut) + " stalls " + std::to_string(c.stalls) +
           " overruns " + std::to_string(overruns);
}

// Carries out a command from stdin, and says so; false for 'quit'.
bool obey(const netfault::Command& command, Schedule& schedule, std::uint64_t overruns) {
    switch (command.kind) {
    case netfault::CommandKind::stall:
        netfault::stall(schedule, now_us(), command.value);
        say("stall " + std::to_string(command.value / 1000) + " ms");
        break;
    case netfault::CommandKind::cut:
        schedule.cut.insert(static_cast<std::uint16_t>(command.value));
        say("cut " + std::to_string(command.value));
        break;
    case netfault::CommandKind::mend:
        schedule.cut.erase(static_cast<std::uint16_t>(command.value));
        say("mend " + std::to_string(command.value));
        break;
    case netfault::CommandKind::stats:
        say("stats " + counts(schedule, overruns));
        break;
    case netfault::CommandKind::quit:
        return false;
    }
    return true;
}

// Hands every queued packet waiting on the descriptor to on_packet.
void read_queue(nfq_handle* handle, int fd, std::vector<char>& buffer, std::uint64_t& overruns) {
    for (;;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) {
            nfq_handle_packet(handle, buffer.data(), static_cast<int>(got));
        } else if (errno == ENOBUFS) {
            ++overruns;  // the kernel dropped queue messages it could not hand over
        } else {
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    std::string error;
    if (!netfault::parse_plan(argc, argv, plan, error)) {
        std::fprintf(stderr, "larkspin-netfault: %s\n%s", error.c_str(), netfault::usage());
        return 2;
    }
    if (plan.help) {
        std::fputs(netfault::usage(), stdout);
        return 0;
    }
    std::string others;
    if (plan.forward && !only_test_addresses(others)) {
        std::fprintf(stderr, "larkspin-netfault: --forward runs only where every address is a test's own "
                             "(documentation and benchmarking ranges); here also %s\n", others.c_str());
        return 1;
    }
    if (!plan.forward && !only_loopback(others)) {
        std::fprintf(stderr, "larkspin-netfault: this network namespace has more than loopback (%s): "
                             "run it in one of its own, e.g. unshare -n\n", others.c_str());
        return 1;
    }

    // Signals arrive through a descriptor, beside the queue and stdin.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

    Schedule schedule;
    schedule.random.seed(plan.seed);
    Context context{&plan, &schedule};
    nfq_handle* handle = nfq_open();
    if (handle != nullptr) context.queue = nfq_create_queue(handle, static_cast<std::uint16_t>(plan.queue), on_packet, &context);
    if (signal_fd < 0 || context.queue == nullptr ||
        nfq_set_mode(context.queue, NFQNL_COPY_PACKET, 128) < 0) {
        std::fprintf(stderr, "larkspin-netfault: cannot open NFQUEUE %u (%s): it needs CAP_NET_ADMIN and the "
                             "kernel's nfnetlink_queue\n", plan.queue, std::strerror(errno));
        return 1;
    }
    nfq_set_queue_maxlen(context.queue, 65536);
    nfnl_rcvbufsiz(nfq_nfnlh(handle), 8u << 20);
    const int queue_fd = nfq_fd(handle);

    // The queue listens before the rules send it anything: no packet meets a rule without a reader.
    const auto all_rules = rules(plan);
    std::size_t added = 0;
    while (added < all_rules.size() && change_rule(all_rules[added], "-A")) ++added;
    int status = 0;
    if (added < all_rules.size()) {
        std::fprintf(stderr, "larkspin-netfault: cannot add the rule '%s ...' (are iptables-legacy and "
                             "ip6tables-legacy installed, and is this a namespace of our own?)\n",
                     all_rules[added][0].c_str());
        status = 1;
    } else {
        say("ready on TCP port " + std::to_string(plan.port) + ", queue " + std::to_string(plan.queue));
    }

    const std::int64_t start = now_us();
    bool stall_pending = plan.stall_at_us >= 0;
    std::uint64_t overruns = 0;
    std::string input;
    bool stdin_open = true, running = status == 0;
    std::vector<char> buffer(1 << 16);
    while (running) {
        std::int64_t now = now_us();
        if (stall_pending && now - start >= plan.stall_at_us) {
            stall_pending = false;
            netfault::stall(schedule, now, plan.stall_us);
            say("stall " + std::to_string(plan.stall_us / 1000) + " ms");
        }
        release_due(context, now);
        std::int64_t wait = netfault::next_release(schedule, now);
        if (stall_pending) {
            const std::int64_t until_stall = std::max<std::int64_t>(0, start + plan.stall_at_us - now);
            wait = wait < 0 ? until_stall : std::min(wait, until_stall);
        }
        pollfd fds[3] = {{queue_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
        timespec timeout{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
        if (ppoll(fds, 3, wait < 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "larkspin-netfault: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (fds[0].revents & POLLIN) read_queue(handle, queue_fd, buffer, overruns);
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    netfault::stall(schedule, now_us(), plan.stall_us);
                    say("stall " + std::to_string(plan.stall_us / 1000) + " ms");
                } else {
                    running = false;
                }
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            char chunk[512];
            const ssize_t got = read(0, chunk, sizeof chunk);
            if (got <= 0) {
                stdin_open = false;
                running = false;
            } else if (input.size() + static_cast<std::size_t>(got) > 4096) {
                say("error: command line too long");
                input.clear();
            } else {
                input.append(chunk, static_cast<std::size_t>(got));
            }
            for (std::size_t eol; running && (eol = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, eol);
                input.erase(0, eol + 1);
                netfault::Command command;
                if (netfault::parse_command(line, command, error)) {
                    running = obey(command, schedule, overruns);
                } else {
                    say("error: " + error);
                }
            }
        }
    }

    // Rules out first, so that nothing new is queued; what is held goes on.
    for (std::size_t i = added; i-- > 0;) {
        if (!change_rule(all_rules[i], "-D")) {
            std::fprintf(stderr, "larkspin-netfault: cannot remove the rule '%s ...'\n", all_rules[i][0].c_str());
            status = 1;
        }
    }
    for (const auto& [when, packet] : schedule.queue) nfq_set_verdict(context.queue, packet.id, NF_ACCEPT, 0, nullptr);
    nfq_destroy_queue(context.queue);
    nfq_close(handle);
    say(counts(schedule, overruns));
    return status;
}
