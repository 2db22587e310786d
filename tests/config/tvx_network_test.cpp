// The binding against the real transport libraries, written out of the test
// executable as the application writes them, talking to a loopback peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/library_files.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/tvx_network.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "platform/system/private_files.h"
#include "platform/system/resources.h"

namespace corvane::config {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts how often the binding lets pending events run; the loading test expects at least one call
// by the time Open returns.
class CountingPump final : public ports::EventPump {
public:
    void ProcessMessages() override { ++calls; }
    int calls = 0;
};

// A fresh folder for one test, removed with all its contents when the object goes out of scope.
struct TempDir {
    TempDir() {
        // mkdtemp replaces the six X in place, so the pattern must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/corvane-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// A TCP listener on 127.0.0.1 that echoes what it receives, upper-cased.
class EchoPeer {
public:
    // The port is left at 0, so the system picks a free one, and getsockname reads back which.
    // Listening starts before the thread does, so a client can connect even if accept has not run
    // yet.
    EchoPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
        // Serves a single client and ends when that client closes its side, as recv then returns
        // 0.
        thread_ = std::thread([this] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[256];
            ssize_t n;
            while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
                for (ssize_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(std::toupper(buffer[i]));
                ::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            ::close(client);
        });
    }
    // The shutdown wakes an accept that is still waiting, so the thread can end even if nobody
    // connected. With a client connected, join waits until that client has closed, so a connection
    // must be closed before its peer is destroyed.
    ~EchoPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port = 0;

private:
    int listener_;
    std::thread thread_;
};

// Keeps the two ways the binding reports trouble apart: plain message boxes in one list, and
// messages that come with a code in the other. The services are declared last because they are
// built from the members above them.
struct Binding : ::testing::Test {
    fakes::RecordingMessageBox plain;
    CountingPump events;
    std::vector<std::pair<std::string, std::string>> reports;
    BindingServices services{plain, events, [this](const std::string& m, const std::string& c) {
                                 reports.emplace_back(m, c);
                             }};
};

// Follows one run from start to end: extraction, loading, a round trip through the first library,
// and removal of the files.
TEST_F(Binding, LibrariesAreWrittenPrivatelyLoadedAndLeaveNothingBehind) {
    TempDir temp;
    std::string folder;
    {
        // The inner block ends the life of the extracted files before the checks on the empty
        // folder. The number 37 ends up in both file names.
        auto files = app::LibraryFiles::Extract(temp.path + "/", 37);
        folder = files->Folder();
        EXPECT_EQ(fs::path(files->LibraryPathV1()).filename(), "ethernetapi_37.so");
        EXPECT_EQ(fs::path(files->LibraryPathV2()).filename(), "ethernetv2api_37.so");
        // Loaded through the run's folder held open: the same folder.
        EXPECT_TRUE(fs::equivalent(fs::path(files->LibraryPathV1()).parent_path(), folder));
        struct stat info{};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits; what is left must give access to the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Equal sizes show that the whole embedded library was written out.
        EXPECT_EQ(fs::file_size(files->LibraryPathV1()), platform::FindRawResource("DLLV1").size());

        // Declared outside the block of the connection, so the connection goes first and the
        // peer's destructor can join its thread.
        EchoPeer peer;
        {
            TvxNetwork network(files->LibraryPathV1(), services);
            // Creating the binding does not load the library; the first Open does.
            EXPECT_FALSE(network.Loaded());
            ASSERT_EQ(network.Open("127.0.0.1", peer.port, 5000), kOpenConnected);
            EXPECT_TRUE(network.Loaded());
            EXPECT_GT(network.Handle(), 0);
            EXPECT_GE(events.calls, 1);

            // Lower-case letters on purpose: the peer's upper-casing shows that the reply really
            // came back over the socket.
            const std::string request = "$gbm\r\n";
            ASSERT_TRUE(network.Write(reinterpret_cast<const std::uint8_t*>(request.data()),
                                      static_cast<std::uint32_t>(request.size()), 0, nullptr));
            std::uint8_t reply[150] = {};
            std::uint32_t received = 0;
            // Read can succeed with nothing received, so the test polls: at most 500 times with 2
            // ms between, about one second.
            for (int i = 0; i < 500 && received == 0; ++i) {
                ASSERT_TRUE(network.Read(reply, sizeof reply, received));
                if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), received), "$GBM\r\n");  // raw: unchanged
            network.Close();
        }
        // Unloaded with its binding: both files can go at the end of the run.
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(temp.path));
    EXPECT_THAT(plain.shown, IsEmpty());
}

// Both runs use the same file names, so the paths can only differ by their folders. The second
// extraction must also leave the first run's file in place.
TEST_F(Binding, TwoRunsWithTheSameNumberDoNotMeet) {
    TempDir temp;
    auto first = app::LibraryFiles::Extract(temp.path + "/", 5);
    auto second = app::LibraryFiles::Extract(temp.path + "/", 5);
    EXPECT_NE(first->LibraryPathV1(), second->LibraryPathV1());
    EXPECT_TRUE(fs::exists(first->LibraryPathV1()));
    EXPECT_TRUE(fs::exists(second->LibraryPathV1()));
}

TEST_F(Binding, ExtractionFailsLoudlyWhenTheFolderIsNotWritable) {
    EXPECT_THROW(app::LibraryFiles::Extract("/nonexistent-folder/", 1), std::runtime_error);
}

TEST_F(Binding, NewFilesAreNeverWrittenThroughAnExistingNameOrLink) {
    TempDir temp;
    const std::string victim = temp.path + "/victim";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the link is made.
    std::ofstream(victim) << "keep";
    const std::string link = temp.path + "/planted.so";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    const std::uint8_t bytes[] = {1, 2, 3};
    std::string error;
    // Refused although the link's target could be opened: a new file needs a name that is not
    // taken, even by a link.
    EXPECT_FALSE(platform::WriteNewFile(link, bytes, &error));
    EXPECT_FALSE(platform::WriteNewFile(victim, bytes, &error));
    std::ifstream in(victim);
    std::string content;
    in >> content;
    // The old text shows that neither refused call truncated the file or wrote to it.
    EXPECT_EQ(content, "keep");
    EXPECT_TRUE(platform::WriteNewFile(temp.path + "/fresh.so", bytes, &error)) << error;
}

TEST_F(Binding, AMissingLibraryIsReportedAtEveryAttempt) {
    TvxNetwork network("/nonexistent-folder/ethernetapi_1.so", services);
    EXPECT_EQ(network.Open("127.0.0.1", 1, 1000), kOpenNoLibrary);
    // The second attempt tries again and reports again; the first failure is not remembered
    // silently.
    EXPECT_EQ(network.Open("127.0.0.1", 1, 1000), kOpenNoLibrary);
    EXPECT_THAT(plain.Texts(), ElementsAre(kLoadDriverError, kLoadDriverError));
    EXPECT_FALSE(network.Loaded());

    std::uint8_t buffer[8];
    // Starts at 7 so that the check for 0 proves that a failed Read resets the count.
    std::uint32_t received = 7;
    EXPECT_FALSE(network.Write(buffer, 1, 0, nullptr));
    EXPECT_FALSE(network.Read(buffer, sizeof buffer, received));
    EXPECT_EQ(received, 0u);
    char text[16];
    EXPECT_FALSE(network.LastError(text, sizeof text));
    EXPECT_FALSE(network.Flush());
    network.Close();  // does nothing
}

// The file loads, but one function is missing. Open returns the same code as for a missing file,
// while the message goes to the reports with the code "0" and not to the plain box.
TEST_F(Binding, ALibraryWithoutEveryEntryPointIsRefused) {
    TvxNetwork network(CORVANE_INCOMPLETE_LIBRARY, services);
    EXPECT_EQ(network.Open("127.0.0.1", 1, 1000), kOpenNoLibrary);
    EXPECT_THAT(reports, ElementsAre(std::make_pair(std::string(kLoadFunctionsError), std::string("0"))));
    EXPECT_THAT(plain.shown, IsEmpty());
    EXPECT_FALSE(network.Loaded());
}

TEST_F(Binding, ARefusedConnectionGivesTheLibrarysMessage) {
    auto files = app::LibraryFiles::Extract("/tmp/", 3);
    TvxNetwork network(files->LibraryPathV2(), services);
    // A port nobody listens on: take one and release it.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system assigns one. The socket is bound but never listens, and it
    // is closed before the attempt.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(s);

    EXPECT_EQ(network.Open("127.0.0.1", ntohs(addr.sin_port), 3000), kOpenFailed);
    char text[100] = {};
    // One byte less than the array is offered, so the last zero stays as the terminator however
    // long the text is.
    EXPECT_TRUE(network.LastError(text, sizeof text - 1));
    // The library words the refusal in Windows terms, with the WinSock number 10061, and the test
    // pins the exact text.
    EXPECT_STREQ(text, "WinSock error 10061: Connection refused.");
}

// A library file that is gone or is no library by the time of the first
// connection: the binding's own box says so, the model adds nothing, nothing
// crashes, and the other generation's library still works.
TEST_F(Binding, ALibraryDeletedOrReplacedBeforeTheFirstConnectionIsReportedAndTheOtherStillWorks) {
    // Each entry spoils a file after extraction and before the first Open, which is when the
    // library is loaded.
    const struct {
        const char* name;
        std::function<void(const std::string& path)> damage;
    } cases[] = {
        {"deleted", [](const std::string& path) { fs::remove(path); }},
        {"replaced by a text", [](const std::string& path) {
             fs::remove(path);
             std::ofstream(path) << "not a library\n";
         }},
        {"replaced by an empty file", [](const std::string& path) {
             fs::remove(path);
             std::ofstream{path};
         }},
        // The loader would map pages past the end of the file: refused
        // before dlopen, which would die of SIGBUS.
        {"cut short", [](const std::string& path) { fs::resize_file(path, 4096); }},
    };
    // A real clock, since the peer is a real socket and a fake clock would not move with it.
    const std::unique_ptr<platform::Clock> clock = platform::CreateSystemClock();
    const lang::Language texts{lang::ConfigWindowTexts(), lang::kEnglish};
    for (const auto& c : cases) {
        // Each kind of damage is tried on both libraries, and each time the undamaged one must
        // still connect.
        for (const int generation : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", generation " + std::to_string(generation));
            plain.shown.clear();
            TempDir temp;
            std::string folder;
            {
                auto files = app::LibraryFiles::Extract(temp.path + "/", 11);
                folder = files->Folder();
                const std::string damaged = generation == 1 ? files->LibraryPathV1() : files->LibraryPathV2();
                const std::string intact = generation == 1 ? files->LibraryPathV2() : files->LibraryPathV1();
                c.damage(damaged);

                // Separate from the fixture's box, so that a message from the model can be told
                // from one of the binding.
                fakes::RecordingMessageBox boxes;
                auto network = std::make_unique<TvxNetwork>(damaged, services);
                // Taken before the pointer is moved into the model. The object itself stays where
                // it is, so the reference holds until the model is reset below.
                const TvxNetwork& binding = *network;
                std::unique_ptr<ConfigModel> model;
                if (generation == 1) {
                    model = std::make_unique<ConfigModelConvV1>(std::move(network), ModelServices{boxes, *clock});
                } else {
                    model = std::make_unique<ConfigModelConvV2>(std::move(network), ModelServices{boxes, *clock});
                }
                model->SetLanguage(&texts);
                EchoPeer peer;
                EXPECT_FALSE(model->Open("127.0.0.1", peer.port, 2000));
                EXPECT_FALSE(binding.Loaded());
                EXPECT_THAT(plain.Texts(), ElementsAre(kLoadDriverError));
                EXPECT_THAT(boxes.shown, IsEmpty());
                // This list is not cleared between rounds, so it covers all the rounds so far.
                EXPECT_THAT(reports, IsEmpty());
                // Destroys the binding to the damaged file together with the model; the reference
                // above must not be used after this.
                model.reset();

                TvxNetwork other(intact, services);
                EXPECT_EQ(other.Open("127.0.0.1", peer.port, 5000), kOpenConnected);
                other.Close();
            }
            EXPECT_FALSE(fs::exists(folder)) << "the run's folder goes, whatever lies in it";
        }
    }
}

// Runs `body` in a child process that has a mount namespace of its own, in
// which `folder` is a new tmpfs mounted with `flags` and `options`; returns
// the text that `body` returns. Nothing of it is seen outside the child.
std::string InPrivateTmpfs(const std::string& folder, unsigned long flags, const char* options,
                           const std::function<std::string()>& body) {
    // The child has its own copy of the memory, so its result can only come back through this
    // pipe.
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child leaves by _exit at the end of this branch. If it returned instead, a second copy
    // of the test program would go on running.
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        // Making the mounts private keeps the tmpfs from spreading to the parent's namespace. Both
        // calls need privileges, and where they are refused the reason becomes the result, so the
        // comparison in the test shows it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            result = std::string("no mount namespace: ") + std::strerror(errno);
        } else if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) != 0) {
            result = std::string("no tmpfs: ") + std::strerror(errno);
        } else {
            result = body();
        }
        [[maybe_unused]] const ssize_t n = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    // Reads until the child's end of the pipe closes. The parent had to close its own writing end
    // first, or read would wait forever.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(channel[0]);
    // Waiting collects the ended child, so no zombie process is left. Its status is not used, as
    // the text carries the outcome.
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

// What the extraction says when the temporary folder takes nothing (a
// read-only file system) or too little (a full one); the second case must
// not leave its half-made folder behind.
TEST_F(Binding, ExtractionIntoAReadOnlyOrFullTemporaryFolderFailsWithAClearMessage) {
    TempDir temp;
    const std::string folder = temp.path;
    // Runs in the child, the only place where the tmpfs can be seen. So the list of what the
    // failure left behind is made here and added to the error text.
    auto extract = [folder] {
        try {
            app::LibraryFiles::Extract(folder + "/", 12);
            return std::string("extracted");
        } catch (const std::runtime_error& e) {
            std::string entries;
            for (const auto& entry : fs::directory_iterator(folder)) entries += " " + entry.path().filename().string();
            return std::string(e.what()) + " | left:" + entries;
        }
    };
    // On the read-only mount already the creation of the run's folder fails.
    EXPECT_EQ(InPrivateTmpfs(folder, MS_RDONLY, "size=1m", extract),
              "Cannot create a folder for the transport libraries in " + folder + "/ | left:");
    // With 8 kB the folder can be made but a library does not fit, so the failure comes while
    // writing, after there is something to clean up.
    const std::string full = InPrivateTmpfs(folder, 0, "size=8k", extract);
    // Only the start is compared, since the rest of the folder's name is not known here. The end
    // of the text must show an empty list after "left:".
    EXPECT_THAT(full, ::testing::StartsWith("Cannot write " + folder + "/corvane-"));
    EXPECT_THAT(full, ::testing::EndsWith(": No space left on device | left:"));
    EXPECT_TRUE(fs::is_empty(folder)) << "the tmpfs was the child's alone";
}

}  // namespace
}  // namespace corvane::config
