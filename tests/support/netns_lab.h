// A network test lab of Linux network namespaces, veth links and processes,
// for the tests labelled netns. Everything it makes is named
// corvane-<prefix>-<pid>-<serial>-<name> and removed by its destructor: the
// processes it started are killed, the namespaces (and so their links) deleted.
//
//   NetnsLab lab("disc");
//   lab.AddNamespace("pc");
//   lab.AddNamespace("dev");
//   lab.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
//   lab.StartSimulator("dev", "[converter]\nip = 10.77.1.10/24\n...");
//   auto inside = lab.Enter("pc");   // this thread's sockets now live in the PC namespace
//
// When namespaces cannot be made (not root, no permission, no iproute2) the
// lab throws NetnsUnavailable, so the test fails with that reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::lab {

// "network namespaces unavailable: ..."
class NetnsUnavailable : public std::runtime_error {
public:
    explicit NetnsUnavailable(const std::string& reason);
};

// A process started by the lab inside one of its namespaces.
struct Process {
    std::string ns;
    std::string program;
    std::string log_path;  // its stdout and stderr
    pid_t pid = -1;
    bool exited = false;
    int status = 0;        // waitpid status once exited
};

class NetnsLab {
public:
    // Also deletes namespaces of the same prefix left by processes that are gone.
    explicit NetnsLab(const std::string& prefix);
    // Kills the processes, deletes the namespaces and the log folder. When the
    // running GoogleTest test has failed, first prints every process's log.
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // A new namespace with its loopback interface up.
    void AddNamespace(const std::string& ns);

    // A veth pair: interface `if_a` in `ns_a` with address `cidr_a` (such as
    // "10.77.1.1/24") to `if_b` in `ns_b` with `cidr_b`; returns once the kernel
    // reports both ends up, so packets pass from then on. An empty
    // address gives that end none.
    void Link(const std::string& ns_a, const std::string& if_a, const std::string& cidr_a,
              const std::string& ns_b, const std::string& if_b, const std::string& cidr_b);

    // One more address on an interface.
    void AddAddress(const std::string& ns, const std::string& interface_name, const std::string& cidr);

    // Starts argv[0] (searched in PATH when it has no "/") inside `ns`, its
    // output going to a log file of the lab. The reference stays valid for the
    // lab's lifetime.
    Process& Spawn(const std::string& ns, const std::vector<std::string>& argv);

    // SIGTERM, then SIGKILL after `grace`; returns the waitpid status.
    int Stop(Process& process, std::chrono::milliseconds grace = std::chrono::seconds(5));

    // True until the process has exited (and reaps it then).
    bool Running(Process& process);

    std::string ReadLog(const Process& process) const;

    // Polls until a UDP socket of `ns` is bound to `port`; throws, with the
    // owner's log, when `timeout` passes or `owner` exits first.
    void WaitForUdpPort(const std::string& ns, std::uint16_t port, Process* owner = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Runs corvane-sim in `ns` with the converter list `ini`: adds each
    // converter's address to the interface of `ns` whose subnet holds it (one
    // made by Link or AddAddress), starts the simulator, waits until it listens.
    Process& StartSimulator(const std::string& ns, const std::string& ini);

    // Writes `contents` to a new file in the lab's folder and returns its path.
    std::string WriteFile(const std::string& name, const std::string& contents);

    // While alive, the calling thread is in namespace `ns`; sockets made then
    // stay in it. The destructor returns the thread to where it was.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

    private:
        friend class NetnsLab;
        explicit Guard(int original);
        int original_;
    };
    [[nodiscard]] Guard Enter(const std::string& ns);

    // The system name of `ns` (for ip netns exec and messages).
    std::string FullName(const std::string& ns) const;

private:
    struct Address {
        std::string interface_name;
        std::uint32_t address;
        int prefix_length;
    };

    void WaitUntilUp(const std::string& ns, const std::string& interface_name);
    const std::vector<Address>& AddressesOf(const std::string& ns) const;

    std::string prefix_;
    std::string base_;
    std::string folder_;
    std::vector<std::string> namespaces_;  // short names, in order of creation
    std::map<std::string, std::vector<Address>> addresses_;
    std::deque<Process> processes_;
    int files_ = 0;
};

}  // namespace corvane::lab
