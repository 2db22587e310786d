// The run's transport libraries in the temporary folder, against another
// local user who wants their own code loaded in their place.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/library_files.h"
#include "config/transport.h"
#include "config/tvx_network.h"
#include "fakes/recording_message_box.h"
#include "ports/event_pump.h"
#include "support/file_text.h"
#include "support/other_user.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::AsOtherUser;
using corvane::testing::kOtherUser;

class NoEvents final : public ports::EventPump {
public:
    void ProcessMessages() override {}
};

// A folder with the given mode and owner, in place of the temporary folder.
struct TempFolder {
    explicit TempFolder(mode_t mode, uid_t owner = ::geteuid()) {
        std::string pattern = (fs::temp_directory_path() / "corvane-test-libs-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::chmod(path.c_str(), mode);
        ::chown(path.c_str(), owner, static_cast<gid_t>(-1));
    }
    ~TempFolder() { fs::remove_all(path); }
    bool Empty() const { return fs::is_empty(path); }
    std::string path;
};

// A listening socket on loopback: a connection to it is made.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    int port = 0;
};

TEST(LibraryFiles, ATemporaryFolderInWhichOthersCouldReplaceThemIsRefused) {
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        const char* why;  // empty: accepted
    } cases[] = {
        {"everybody writes, no sticky bit", 0777, ::geteuid(), "other users can write in it and it has no sticky bit"},
        {"the group writes, no sticky bit", 0775, ::geteuid(), "other users can write in it and it has no sticky bit"},
        {"another user's", 0700, kOtherUser, "it belongs to another user"},
        {"shared with the sticky bit, as /tmp", 01777, 0, ""},
        {"the user's own", 0700, ::geteuid(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp(c.mode, c.owner);
        const std::string folder = temp.path + "/";
        if (*c.why == '\0') {
            EXPECT_NO_THROW(LibraryFiles::Extract(folder, 1));
        } else {
            try {
                LibraryFiles::Extract(folder, 1);
                ADD_FAILURE() << "extracted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "The temporary folder " + folder + " cannot hold the transport libraries: " +
                                                     c.why + ", so they could replace them. Set TMPDIR to a folder of your own.");
            }
        }
        EXPECT_TRUE(temp.Empty());
    }
}

// Once written, the libraries' memory in the executable is given back to the
// system; it is read again from the file when used: every extraction writes
// the build's libraries byte for byte.
TEST(LibraryFiles, EveryExtractionWritesTheBuildsLibrariesAlsoAfterTheirMemoryWasGivenBack) {
    TempFolder temp(0700, ::geteuid());
    const std::string v1 = corvane::testing::ReadFile(ETHERNETAPI_PATH);
    const std::string v2 = corvane::testing::ReadFile(ETHERNETV2API_PATH);
    ASSERT_FALSE(v1.empty());
    for (int run : {1, 2}) {
        SCOPED_TRACE(run);
        const auto files = LibraryFiles::Extract(temp.path + "/", run);
        EXPECT_TRUE(corvane::testing::ReadFile(files->LibraryPathV1()) == v1);
        EXPECT_TRUE(corvane::testing::ReadFile(files->LibraryPathV2()) == v2);
    }
}

// The run's folder taken away and another put in its place under its name,
// with a library of the other user's at each library's name (what a
// temporary folder without the sticky bit allows, done here as root): what
// is loaded is what the run wrote, and the planted code never runs.
TEST(LibraryFiles, WhatIsLoadedIsWhatWasWrittenWhateverBecomesOfTheFoldersName) {
    TempFolder temp(01777, 0);
    const fs::path marker = fs::path(temp.path) / "planted code ran";
    ::setenv("CORVANE_PLANTED_MARKER", marker.c_str(), 1);
    fakes::RecordingMessageBox plain;
    NoEvents events;
    std::vector<std::string> reports;
    const config::BindingServices services{plain, events, [&](const std::string& m, const std::string&) {
                                               reports.push_back(m);
                                           }};
    {
        const auto files = LibraryFiles::Extract(temp.path + "/", 7);
        const fs::path folder = fs::path(files->Folder()).parent_path();
        fs::rename(folder, fs::path(temp.path) / "taken-away");
        ASSERT_EQ(AsOtherUser([&] {
                      std::error_code ec;
                      fs::create_directory(folder, ec);
                      for (const char* name : {"ethernetapi_7.so", "ethernetv2api_7.so"}) {
                          fs::copy_file(CORVANE_PLANTED_LIBRARY, folder / name, ec);
                      }
                      return ec ? ec.message() : std::string();
                  }),
                  "");

        Listener converter;
        for (const std::string& path : {files->LibraryPathV1(), files->LibraryPathV2()}) {
            SCOPED_TRACE(path);
            config::TvxNetwork network(path, services);
            EXPECT_EQ(network.Open("127.0.0.1", converter.port, 2000), config::kOpenConnected);
            network.Close();
        }
    }
    ::unsetenv("CORVANE_PLANTED_MARKER");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(plain.shown.empty());
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace corvane::app
