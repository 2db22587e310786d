/*
 * Builds a throwaway network out of Linux network namespaces, veth links and child processes, and
 * takes it down in the destructor. Calls build on each other: AddNamespace, then Link, which
 * records the addresses, then Spawn or StartSimulator, which uses them to find an interface for
 * each converter. The ip program configures the network, while children and the calling thread
 * enter a namespace with setns. Names carry the pid of the process that made them, so a later lab
 * can remove what a dead process left.
 */
#include "support/netns_lab.h"

#include "sim/core/config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane::lab {
namespace {

namespace fs = std::filesystem;
// `ip netns add` puts a file for each named namespace here; opening it gives the descriptor that
// setns needs.
constexpr const char* kNamespaceFolder = "/run/netns/";

// `status` is the raw wait status, to be read with WIFEXITED and its kin, or -1 when the program
// could not be started.
struct CommandResult {
    int status = 0;
    std::string output;
};

std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The pointers refer to the caller's strings, so `argv` must stay alive and unchanged while they
// are used. The closing null marks the end of the list for exec.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs `argv` (no shell), collecting its stdout and stderr.
CommandResult RunCommand(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; the copies made by dup2 lose
    // that flag and stay open as its stdout and stderr.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = -1;
    std::vector<char*> args = ArgvOf(argv);
    // posix_spawnp returns the error number itself, so `spawned` rather than errno goes to
    // strerror.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    CommandResult result;
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        // WIFEXITED is false for -1, so Succeeded() reports a failure.
        result.status = -1;
        result.output = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    // Output is read to its end before waitpid, because a child blocked on a full pipe would never
    // exit. The end is seen only because this process has closed its own write end.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

bool Succeeded(const CommandResult& result) { return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0; }

std::string Failure(const std::vector<std::string>& argv, const CommandResult& result) {
    std::string output = result.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return "`" + Join(argv) + "` failed: " + output;
}

// ip with `args`; throws what `unavailable` says (NetnsUnavailable) or a plain error.
void Ip(const std::vector<std::string>& args, bool unavailable = false) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult result = RunCommand(argv);
    if (Succeeded(result)) return;
    if (unavailable) throw NetnsUnavailable(Failure(argv, result));
    throw std::runtime_error(Failure(argv, result));
}

// Signal 0 only tests for existence. EPERM means the process exists but belongs to someone else,
// so it counts as alive.
bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The pid in "<prefix>-<pid>-..." when `name` has that shape and the process is gone.
bool LeftByDeadProcess(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix + "-", 0) != 0) return false;
    // With prefix "corvane-sim", the name "corvane-sim-4711-0-pc" leaves "4711-0-pc" here and
    // "4711" as the digits. A longer prefix such as "corvane-sim-x" leaves a rest that does not
    // start with a number and is not matched.
    const std::string rest = name.substr(prefix.size() + 1);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    const std::string digits = rest.substr(0, dash);
    // Nine digits always fit a 32-bit pid_t and keep stol from throwing.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
    return !ProcessAlive(static_cast<pid_t>(std::stol(digits)));
}

// Best effort: failed deletions are ignored, and a folder that cannot be opened gives an empty
// loop. Names with the pid of a live process are left alone, so labs running at the same time do
// not remove each other.
void SweepStale(const std::string& prefix) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(kNamespaceFolder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (LeftByDeadProcess(name, prefix)) RunCommand({"ip", "netns", "del", name});
    }
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (LeftByDeadProcess(name, prefix)) fs::remove_all(entry.path(), ignored);
    }
}

struct Cidr {
    std::uint32_t address = 0;
    int prefix_length = 0;
};

Cidr ParseCidr(const std::string& cidr) {
    const std::size_t slash = cidr.find('/');
    in_addr parsed{};
    if (slash == std::string::npos || ::inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &parsed) != 1) {
        throw std::invalid_argument("expected an address such as 10.77.1.1/24, got '" + cidr + "'");
    }
    const int prefix = std::atoi(cidr.c_str() + slash + 1);
    if (prefix <= 0 || prefix > 32) throw std::invalid_argument("bad prefix length in '" + cidr + "'");
    return {ntohl(parsed.s_addr), prefix};
}

bool UdpPortListed(std::uint16_t port) {
    // This thread's namespace, not the process's.
    std::ifstream table("/proc/thread-self/net/udp");
    std::string line;
    std::getline(table, line);  // header
    // The table shows ports as four hex digits after the address, so 5000 is looked for as ":1388"
    // in the last five characters of the local address column.
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
    return false;
}

// Keeps the names of several labs in one process apart.
std::atomic<int> g_serial{0};

}  // namespace

NetnsUnavailable::NetnsUnavailable(const std::string& reason)
    : std::runtime_error("network namespaces unavailable: " + reason) {}

// For prefix "sim", pid 4711 and the first lab, base_ is "corvane-sim-4711-0". It is built from
// prefix_, which therefore has to be declared before it in the class.
NetnsLab::NetnsLab(const std::string& prefix)
    : prefix_("corvane-" + prefix),
      base_(prefix_ + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++)) {
    SweepStale(prefix_);
    std::string pattern = (fs::temp_directory_path() / (base_ + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make the lab folder " + pattern + ": " + std::strerror(errno));
    }
    folder_ = pattern;
}

NetnsLab::~NetnsLab() {
    // The logs are in the lab's folder, so they have to be printed before it is removed below.
    if (::testing::Test::HasFailure()) {
        for (const Process& process : processes_) {
            std::fprintf(stderr, "---- output of %s in namespace %s ----\n%s---- end ----\n",
                         process.program.c_str(), process.ns.c_str(), ReadLog(process).c_str());
        }
    }
    // Processes end before their namespaces are deleted: deleting only removes the name, and a
    // namespace lives on while a process is in it.
    for (Process& process : processes_) Stop(process, std::chrono::seconds(2));
    for (auto ns = namespaces_.rbegin(); ns != namespaces_.rend(); ++ns) {
        const std::vector<std::string> argv = {"ip", "netns", "del", FullName(*ns)};
        const CommandResult result = RunCommand(argv);
        // Printed rather than thrown, since an exception leaving a destructor would end the
        // program.
        if (!Succeeded(result)) std::fprintf(stderr, "%s\n", Failure(argv, result).c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string NetnsLab::FullName(const std::string& ns) const { return base_ + "-" + ns; }

void NetnsLab::AddNamespace(const std::string& ns) {
    if (std::find(namespaces_.begin(), namespaces_.end(), ns) != namespaces_.end()) {
        throw std::invalid_argument("namespace " + ns + " exists already");
    }
    Ip({"netns", "add", FullName(ns)}, true);
    // Recorded before the next command, so that the destructor deletes the namespace even if
    // bringing up loopback throws.
    namespaces_.push_back(ns);
    // A new namespace starts with its loopback interface down.
    Ip({"-n", FullName(ns), "link", "set", "lo", "up"});
}

void NetnsLab::Link(const std::string& ns_a, const std::string& if_a, const std::string& cidr_a,
                    const std::string& ns_b, const std::string& if_b, const std::string& cidr_b) {
    // Each end is created directly in its own namespace, so both may be called eth0 without
    // clashing with each other or with the host.
    Ip({"link", "add", if_a, "netns", FullName(ns_a), "type", "veth", "peer", "name", if_b, "netns",
        FullName(ns_b)},
       true);
    if (!cidr_a.empty()) AddAddress(ns_a, if_a, cidr_a);
    if (!cidr_b.empty()) AddAddress(ns_b, if_b, cidr_b);
    // Both ends are brought up before either is waited for: a veth end has no carrier until its
    // peer is up, so waiting after the first would time out.
    Ip({"-n", FullName(ns_a), "link", "set", if_a, "up"});
    Ip({"-n", FullName(ns_b), "link", "set", if_b, "up"});
    WaitUntilUp(ns_a, if_a);
    WaitUntilUp(ns_b, if_b);
}

// The kernel starts passing packets through a new link a moment after both ends are
// up (when it reports the state UP); a request sent before then would be lost.
void NetnsLab::WaitUntilUp(const std::string& ns, const std::string& interface_name) {
    const std::vector<std::string> argv = {"ip", "-n", FullName(ns), "-o", "link", "show", "dev", interface_name};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const CommandResult result = RunCommand(argv);
        if (Succeeded(result) && result.output.find(" state UP ") != std::string::npos) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error(interface_name + " in namespace " + ns + " did not come up: " + result.output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NetnsLab::AddAddress(const std::string& ns, const std::string& interface_name, const std::string& cidr) {
    // Parsed first, so a malformed address throws before the interface is changed.
    const Cidr parsed = ParseCidr(cidr);
    Ip({"-n", FullName(ns), "addr", "add", cidr, "dev", interface_name});
    // StartSimulator later searches these records for a converter's subnet.
    addresses_[ns].push_back({interface_name, parsed.address, parsed.prefix_length});
}

Process& NetnsLab::Spawn(const std::string& ns, const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("Spawn needs a program");
    Process process;
    process.ns = ns;
    process.program = argv[0];
    // The counter is shared with WriteFile, so two runs of the same program get separate logs.
    process.log_path = folder_ + "/" + std::to_string(++files_) + "-" + fs::path(argv[0]).filename().string() + ".log";

    const std::string ns_path = kNamespaceFolder + FullName(ns);
    // Both descriptors and the argument list are prepared before fork, since the child may not
    // allocate memory or throw.
    const int ns_fd = ::open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns_fd < 0) throw std::runtime_error("cannot open " + ns_path + ": " + std::strerror(errno));
    const int log_fd = ::open(process.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        ::close(ns_fd);
        throw std::runtime_error("cannot create " + process.log_path + ": " + std::strerror(errno));
    }
    std::vector<char*> args = ArgvOf(argv);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        if (::setns(ns_fd, CLONE_NEWNET) != 0) {
            static const char message[] = "lab: setns failed\n";
            (void)!::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(126);
        }
        // Never outlive the test, even when it is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and its death signal would then never
        // come. A changed parent pid reveals that.
        if (::getppid() != parent) ::_exit(125);
        // A blocked signal mask survives exec. If the test's thread has SIGTERM blocked, the
        // program would inherit that and might not react to Stop.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(args[0], args.data());
        // Reached only when execvp fails, as it does not return on success.
        static const char message[] = "lab: exec failed\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    // Saved before the close calls, which may change errno.
    const int fork_error = errno;
    ::close(ns_fd);
    ::close(log_fd);
    if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(fork_error)));
    process.pid = pid;
    processes_.push_back(process);
    // Callers keep this reference and even its address (CliRunner uses it as a map key), so
    // processes_ must be a container whose push_back leaves earlier elements in place.
    return processes_.back();
}

bool NetnsLab::Running(Process& process) {
    if (process.exited) return false;
    // A successful waitpid reaps the child and frees its pid for reuse. The `exited` flag makes
    // sure that pid is not waited for or signalled again.
    if (::waitpid(process.pid, &process.status, WNOHANG) == process.pid) process.exited = true;
    return !process.exited;
}

int NetnsLab::Stop(Process& process, std::chrono::milliseconds grace) {
    // A process that has already ended gives its stored status, so Stop may be called twice, as
    // when a test stops the simulator before the destructor does.
    if (!Running(process)) return process.status;
    ::kill(process.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (Running(process) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Running(process)) {
        ::kill(process.pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block without a deadline.
        while (::waitpid(process.pid, &process.status, 0) < 0 && errno == EINTR) {
        }
        process.exited = true;
    }
    return process.status;
}

std::string NetnsLab::ReadLog(const Process& process) const {
    std::ifstream file(process.log_path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void NetnsLab::WaitForUdpPort(const std::string& ns, std::uint16_t port, Process* owner,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The guard's block ends before the sleep and the error paths, so the thread is in the
            // lab's namespace only while it reads the table.
            const Guard inside = Enter(ns);
            if (UdpPortListed(port)) return;
        }
        const std::string what = "UDP port " + std::to_string(port) + " in namespace " + ns;
        // An owner that has exited can no longer bind the port, so its output is reported at once
        // instead of after the timeout.
        if (owner != nullptr && !Running(*owner)) {
            throw std::runtime_error(owner->program + " exited before binding " + what + "; its output:\n" +
                                     ReadLog(*owner));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("nothing bound " + what + " in time" +
                                     (owner != nullptr ? "; output of " + owner->program + ":\n" + ReadLog(*owner)
                                                       : std::string()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Process& NetnsLab::StartSimulator(const std::string& ns, const std::string& ini) {
    const std::string config = WriteFile("converters.ini", ini);
    for (const sim::ConverterSettings& converter : sim::ParseConfig(ini)) {
        // Looked up anew for each converter, because AddAddress below appends to this same list
        // and may move its elements.
        const std::vector<Address>& local = AddressesOf(ns);
        const auto subnet = std::find_if(local.begin(), local.end(), [&](const Address& a) {
            const std::uint32_t mask = sim::PrefixMask(a.prefix_length);
            return (a.address & mask) == (converter.address & mask);
        });
        if (subnet == local.end()) {
            throw std::invalid_argument("no interface of namespace " + ns + " is on the subnet of " +
                                        sim::InterfaceAddressText(converter));
        }
        // The converter's address becomes a further address of that interface, so the kernel there
        // answers ARP for it and accepts its packets.
        AddAddress(ns, subnet->interface_name, sim::InterfaceAddressText(converter));
    }
    Process& simulator = Spawn(ns, {CORVANE_SIM_EXECUTABLE, "--config", config});
    WaitForUdpPort(ns, 5000, &simulator);
    return simulator;
}

std::string NetnsLab::WriteFile(const std::string& name, const std::string& contents) {
    const std::string path = folder_ + "/" + std::to_string(++files_) + "-" + name;
    std::ofstream file(path, std::ios::binary);
    file << contents;
    // One check covers opening, writing and flushing, since an earlier failure leaves the stream
    // in a failed state.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
    return path;
}

const std::vector<NetnsLab::Address>& NetnsLab::AddressesOf(const std::string& ns) const {
    // The function returns a reference, so a namespace without addresses needs an empty list that
    // outlives the call.
    static const std::vector<Address> kNone;
    const auto found = addresses_.find(ns);
    return found == addresses_.end() ? kNone : found->second;
}

NetnsLab::Guard NetnsLab::Enter(const std::string& ns) {
    // setns moves only the calling thread, so it is this thread's namespace that is kept for the
    // way back, not the process's.
    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) throw std::runtime_error("cannot open this thread's network namespace");
    const std::string path = kNamespaceFolder + FullName(ns);
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int entered = target < 0 ? -1 : ::setns(target, CLONE_NEWNET);
    // Holds the error of whichever call failed, open or setns, before close can change it.
    const int error = errno;
    if (target >= 0) ::close(target);
    if (entered != 0) {
        ::close(original);
        throw std::runtime_error("cannot enter namespace " + path + ": " + std::strerror(error));
    }
    // The guard now owns `original`; its destructor returns to that namespace and closes the
    // descriptor, so it must be destroyed on the thread that called Enter.
    return Guard(original);
}

NetnsLab::Guard::Guard(int original) : original_(original) {}

// The moved-from guard gets -1 and its destructor does nothing, so the return and the close happen
// once.
NetnsLab::Guard::Guard(Guard&& other) noexcept : original_(other.original_) { other.original_ = -1; }

NetnsLab::Guard::~Guard() {
    if (original_ < 0) return;
    if (::setns(original_, CLONE_NEWNET) != 0) {
        // Going on in the lab's namespace would send the next test's traffic to the wrong network.
        std::fprintf(stderr, "cannot return to the original network namespace: %s\n", std::strerror(errno));
        std::abort();
    }
    ::close(original_);
}

}  // namespace corvane::lab
