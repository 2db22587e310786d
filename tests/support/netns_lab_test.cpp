// The lab itself: what it makes, it removes; what it enters, it leaves.
#include "support/netns_lab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace corvane::lab {
namespace {

// A network namespace named by `ip netns` is a file under /run/netns, so the file's presence shows
// that the namespace exists.
bool NamespaceExists(const std::string& full_name) {
    return std::filesystem::exists("/run/netns/" + full_name);
}

// Two threads are in the same namespace when this inode number matches. It reads thread-self, not
// self, because entering a namespace moves only the calling thread.
ino_t ThreadNamespace() {
    struct stat info {};
    EXPECT_EQ(::stat("/proc/thread-self/ns/net", &info), 0);
    return info.st_ino;
}

// A pid that belonged to a process that has exited and been reaped.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    // `_exit` skips the exit handlers and stream flushing that the child inherited from the test
    // program.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(NetnsLab, RemovesItsNamespacesAndStopsItsProcessesAtTheEnd) {
    std::string pc, dev;
    pid_t child = -1;
    {
        NetnsLab lab("labtest");
        lab.AddNamespace("pc");
        lab.AddNamespace("dev");
        lab.Link("pc", "eth0", "10.77.9.1/24", "dev", "eth0", "10.77.9.2/24");
        pc = lab.FullName("pc");
        dev = lab.FullName("dev");
        EXPECT_TRUE(NamespaceExists(pc));
        EXPECT_TRUE(NamespaceExists(dev));
        Process& sleeper = lab.Spawn("dev", {"sleep", "600"});
        // Copied out because `sleeper` refers to an object inside the lab, which is gone when the
        // pid is checked.
        child = sleeper.pid;
        EXPECT_TRUE(lab.Running(sleeper));
    }
    EXPECT_FALSE(NamespaceExists(pc));
    EXPECT_FALSE(NamespaceExists(dev));
    // Signal 0 only probes. ESRCH proves the child was reaped as well as killed, since a zombie
    // still has its pid.
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(NetnsLab, EnterMovesTheCallingThreadAndComesBack) {
    NetnsLab lab("labtest");
    lab.AddNamespace("pc");
    const ino_t outside = ThreadNamespace();
    {
        const auto inside = lab.Enter("pc");
        struct stat target {};
        // This file is the namespace itself, mounted there, so its inode is comparable with the
        // thread's.
        ASSERT_EQ(::stat(("/run/netns/" + lab.FullName("pc")).c_str(), &target), 0);
        EXPECT_EQ(ThreadNamespace(), target.st_ino);
        EXPECT_NE(ThreadNamespace(), outside);
    }
    EXPECT_EQ(ThreadNamespace(), outside);
}

TEST(NetnsLab, SweepsNamespacesLeftByAProcessThatIsGone) {
    const std::string stale = "corvane-labsweep-" + std::to_string(DeadPid()) + "-0-pc";
    const std::string alive = "corvane-labsweep-" + std::to_string(::getpid()) + "-99-pc";
    ASSERT_EQ(std::system(("ip netns add " + stale + " && ip netns add " + alive).c_str()), 0);
    {
        // The sweep runs in the constructor, so the checks can follow at once.
        NetnsLab lab("labsweep");
        EXPECT_FALSE(NamespaceExists(stale));
        EXPECT_TRUE(NamespaceExists(alive));  // its process still runs
    }
    // The lab did not make this one, so the test deletes it.
    EXPECT_EQ(std::system(("ip netns del " + alive).c_str()), 0);
}

TEST(NetnsLab, ReportsAProcessThatNeverBindsItsPort) {
    NetnsLab lab("labtest");
    lab.AddNamespace("dev");
    Process& quitter = lab.Spawn("dev", {"sh", "-c", "echo no socket today; exit 3"});
    try {
        lab.WaitForUdpPort("dev", 5000, &quitter);
        FAIL() << "no error although nothing was bound";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no socket today"), std::string::npos) << error.what();
    }
    // `status` is meaningful only once the exit has been seen. Exit code 3 is stored as 3 << 8 =
    // 768, hence the macros.
    EXPECT_FALSE(lab.Running(quitter));
    EXPECT_TRUE(WIFEXITED(quitter.status) && WEXITSTATUS(quitter.status) == 3);
}

}  // namespace
}  // namespace corvane::lab
