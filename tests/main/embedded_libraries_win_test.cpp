// The executable's two transport libraries on Windows: the RCDATA resources
// "DLLV1" and "DLLV2" compiled in by windres, written out at start-up by
// LibraryFiles, loaded through the binding the configuration windows use, and
// removed again at shut-down - the application's own sequence without its
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/library_files.h"
#include "config/transport.h"
#include "config/tvx_network.h"
#include "fakes/recording_message_box.h"
#include "ports/event_pump.h"
#include "platform/system/resources.h"
#include "platform/registry/special_folders.h"
#include "transport/loopback_peer.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using transport::testing::LoopbackPeer;

// Takes the place of the windows' event loop: a call to handle messages is counted and nothing is
// dispatched.
class CountingPump final : public ports::EventPump {
public:
    void ProcessMessages() override { ++calls; }
    int calls = 0;
};

// Binary mode keeps Windows from turning CR LF into LF, which would spoil a comparison of
// libraries. A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Members are initialised in the order they are declared. The services are built from the message
// box and the pump, and their lambda writes to the reports, so those three come first.
struct EmbeddedLibraries : ::testing::Test {
    fakes::RecordingMessageBox plain;
    CountingPump events;
    std::vector<std::string> reports;
    config::BindingServices services{plain, events, [this](const std::string& m, const std::string& c) {
                                         reports.push_back(m + " " + c);
                                     }};
    // The folder the application writes its libraries into: the system's temporary folder.
    std::string tempFolder = platform::CreateSystemFolders()->TempPath();
};

TEST_F(EmbeddedLibraries, ResourcesAreTheBuiltLibraries) {
    struct Case {
        const char* resource;
        const char* built;
    };
    for (const Case& c : {Case{"DLLV1", ETHERNETAPI_PATH}, Case{"DLLV2", ETHERNETV2API_PATH}}) {
        const auto image = platform::FindRawResource(c.resource);
        // Checked before the comparison, because an empty resource and an unreadable file would
        // both be empty and so count as equal.
        ASSERT_FALSE(image.empty()) << c.resource;
        EXPECT_TRUE(std::ranges::equal(image, FileBytes(c.built))) << c.resource;
    }
    // A name without a resource gives an empty result, which is what makes the check for emptiness
    // above meaningful.
    EXPECT_TRUE(platform::FindRawResource("DLLV3").empty());
}

TEST_F(EmbeddedLibraries, WrittenOutBoundAndUsedThenRemovedAtShutDown) {
    // Declared outside the block so that the paths can still be checked once the object that
    // removes the files is gone.
    std::string folder, pathV1, pathV2;
    {
        // A fixed run number makes the file names predictable: 41 gives "ethernetapi_41.dll" and
        // "ethernetv2api_41.dll".
        const auto files = LibraryFiles::Extract(tempFolder, 41);
        folder = files->Folder();
        pathV1 = files->LibraryPathV1();
        pathV2 = files->LibraryPathV2();
        EXPECT_EQ(fs::path(pathV1).filename(), "ethernetapi_41.dll");
        EXPECT_EQ(fs::path(pathV2).filename(), "ethernetv2api_41.dll");
        EXPECT_TRUE(std::ranges::equal(FileBytes(pathV1), platform::FindRawResource("DLLV1")));
        EXPECT_TRUE(std::ranges::equal(FileBytes(pathV2), platform::FindRawResource("DLLV2")));

        // First generation: raw bytes both ways through the loaded library.
        LoopbackPeer echo([](LoopbackPeer& peer, std::size_t connection, const std::vector<std::uint8_t>& got) {
            // The request sent below, "$gbm" with CR LF, is 6 bytes long. A request of another
            // length would get no answer, and the read loop would run to its time limit.
            if (got.size() == 6) peer.Send(connection, "OK\r\n");
        });
        {
            // The binding lives in a block of its own inside that of the files. Windows does not
            // delete a library that is still loaded, so the binding has to go first.
            config::TvxNetwork network(pathV1, services);
            EXPECT_FALSE(network.Loaded());  // loaded on the first connection
            ASSERT_EQ(network.Open("127.0.0.1", echo.Port(), 5000), config::kOpenConnected);
            EXPECT_TRUE(network.Loaded());
            const std::string request = "$gbm\r\n";
            ASSERT_TRUE(network.Write(reinterpret_cast<const std::uint8_t*>(request.data()),
                                      static_cast<std::uint32_t>(request.size()), 0, nullptr));
            EXPECT_EQ(echo.WaitForBytes(0, 6), std::vector<std::uint8_t>(request.begin(), request.end()));
            std::string reply;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Read can succeed with nothing received, and the reply may come in pieces, so this
            // collects until the 4 bytes of "OK" with CR LF are there. After ten seconds it gives
            // up, and the comparison below shows what did arrive.
            while (reply.size() < 4 && std::chrono::steady_clock::now() < limit) {
                std::uint8_t buffer[64] = {};
                std::uint32_t received = 0;
                ASSERT_TRUE(network.Read(buffer, sizeof buffer, received));
                // Appends by count, since the buffer is not a terminated string.
                reply.append(reinterpret_cast<const char*>(buffer), received);
                if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(reply, "OK\r\n");
            network.Close();
            // Waits for the peer to see the connection end, which shows that Close reached the
            // socket and did not just change the binding's state.
            EXPECT_TRUE(echo.WaitForClientClose(0));
        }

        // Second generation: connects and sends one cipher frame.
        LoopbackPeer converter;
        {
            config::TvxNetwork network(pathV2, services);
            ASSERT_EQ(network.Open("127.0.0.1", converter.Port(), 5000), config::kOpenConnected);
            const std::uint8_t payload[] = {0x01, 0x02, 0x03};
            ASSERT_TRUE(network.Write(payload, sizeof payload, 2, nullptr));
            // Three bytes of payload make 19 on the wire, so the wait is for the length of the
            // frame, not that of the payload.
            EXPECT_EQ(converter.WaitForBytes(0, 19).size(), 19u);  // lead, frame byte, length, one block
            network.Close();
        }
        // Both generations share the fixture's services, so one check here covers the two runs: no
        // report and no message box.
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(plain.shown.empty());
        // Both bindings are gone, so both libraries are unloaded: the shut-down removes everything.
    }
    // The files object has been destroyed at the end of the block. The folder must be gone as
    // well, not just the two libraries in it.
    EXPECT_FALSE(fs::exists(pathV1));
    EXPECT_FALSE(fs::exists(pathV2));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EmbeddedLibraries, ARefusedConnectionGivesTheLibrarysMessage) {
    // Declared before the bindings in the loop, so the files outlast them and are removed after
    // the libraries are unloaded. The run number is drawn here because no file name is checked.
    const auto files = LibraryFiles::Extract(tempFolder, LibraryFiles::DrawRunNumber());
    transport::testing::RefusingPort refusing;
    for (const std::string& path : {files->LibraryPathV1(), files->LibraryPathV2()}) {
        config::TvxNetwork network(path, services);
        EXPECT_EQ(network.Open("127.0.0.1", refusing.Port(), 3000), config::kOpenFailed) << path;
        char text[100] = {};
        // The message is asked of the same object whose Open has just failed. One byte less than
        // the array is offered, and the array starts as zeros, so the text stays terminated even
        // when it fills the space.
        EXPECT_TRUE(network.LastError(text, sizeof text - 1)) << path;
        // 10061 is Winsock's code for a refused connection. Both libraries must word it alike, as
        // the loop expects the same text from each.
        EXPECT_STREQ(text, "WinSock error 10061: Connection refused.") << path;
    }
}

}  // namespace
}  // namespace corvane::app
