// The windows' title bars as an X11 window manager is told about them: each
// window on Qt's X11 platform, on an Xvfb server of the test's own, and what
// its X11 window carries: the caption (_NET_WM_NAME) and the Motif hints
// (_MOTIF_WM_HINTS), from which window managers make the title-bar buttons.
// Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/title_bar.h"
#include "config/config_model.h"
#include "fakes/app_fakes.h"
#include "fakes/fake_bus.h"
#include "fakes/fake_bus_check_host.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "fakes/recording_message_box.h"
#include "platform/registry/registry_memory.h"
#include "support/qt_app.h"
#include "support/xvfb.h"
#include "ui/bus_check_window.h"
#include "ui/configuration_window.h"
#include "ui/insert_ip_window.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace corvane::ui {
namespace {

// A property of an X11 window, read over a connection of the test's own.
class X11Reader {
public:
    explicit X11Reader(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~X11Reader() { xcb_disconnect(connection_); }
    X11Reader(const X11Reader&) = delete;
    X11Reader& operator=(const X11Reader&) = delete;

    std::vector<std::uint8_t> Property(xcb_window_t window, const char* name) {
        const xcb_atom_t atom = Atom(name);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::vector<std::uint8_t> bytes;
        if (reply != nullptr) {
            const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
            bytes.assign(data, data + xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return bytes;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
};

// The title-bar buttons a window manager may give a window with these Motif
// hints. Window managers differ: some draw the buttons of the decorations
// the hints ask for, some those of the functions they allow. A button is
// left out by every one of them only when the hints forbid both; hints
// that name no functions allow all, hints that name no decorations ask for
// all, and "all but" hints name what they leave out.
struct Buttons {
    bool close = false;
    bool minimise = false;
    bool maximise = false;
    bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "{close " << b.close << ", minimise " << b.minimise << ", maximise " << b.maximise << "}";
}

// Whether a window manager lets the user resize a window: its Motif hints
// allow it, and its size hints (WM_NORMAL_HINTS) give it room to grow or
// shrink (no smallest size equal to a largest one).
bool Resizable(const std::vector<std::uint8_t>& motif, const std::vector<std::uint8_t>& sizeHints) {
    std::uint32_t words[3] = {0, 0, 0};  // flags, functions, decorations
    std::memcpy(words, motif.data(), std::min(motif.size(), sizeof words));
    const bool allowed = (words[0] & app::kMwmHintsFunctions) == 0 ||
                         ((words[1] & app::kMwmFuncAll) != 0) != ((words[1] & app::kMwmFuncResize) != 0);
    // WM_SIZE_HINTS: flags, four unused words, the smallest and the largest
    // width and height; PMinSize is 1 << 4, PMaxSize 1 << 5.
    std::uint32_t hints[9] = {};
    std::memcpy(hints, sizeHints.data(), std::min(sizeHints.size(), sizeof hints));
    const bool fixed =
        (hints[0] & (1u << 4)) != 0 && (hints[0] & (1u << 5)) != 0 && hints[5] == hints[7] && hints[6] == hints[8];
    return allowed && !fixed;
}

Buttons OfferedButtons(const std::vector<std::uint8_t>& motif) {
    std::uint32_t words[3] = {0, 0, 0};  // flags, functions, decorations
    std::memcpy(words, motif.data(), std::min(motif.size(), sizeof words));
    const auto named = [&words](std::uint32_t flag, std::uint32_t set, std::uint32_t all, std::uint32_t bit) {
        if ((words[0] & flag) == 0) return true;
        return (set & all) != 0 ? (set & bit) == 0 : (set & bit) != 0;
    };
    const auto function = [&](std::uint32_t bit) {
        return named(app::kMwmHintsFunctions, words[1], app::kMwmFuncAll, bit);
    };
    const auto decoration = [&](std::uint32_t bit) {
        return named(app::kMwmHintsDecorations, words[2], app::kMwmDecorAll, bit);
    };
    return {function(app::kMwmFuncClose) || decoration(app::kMwmDecorMenu),
            function(app::kMwmFuncMinimize) || decoration(app::kMwmDecorMinimize),
            function(app::kMwmFuncMaximize) || decoration(app::kMwmDecorMaximize)};
}

class X11TitleBars : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = corvane::testing::StartXvfb();
        if (!display_) return;
        ::setenv("DISPLAY", display_->c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        corvane::testing::QtApp();
        app::NameApplication();  // as the program names itself
    }

    void SetUp() override {
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                            platform::RegValue::Dword(2));
        dm = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry, folders, reporter,
            [](const app::SkinTexts&) { return std::make_unique<corvane::fakes::RecordingMessageBox>(); },
            [] { return 96; }});
    }

    // What the window system has of the window once it is shown.
    struct Seen {
        std::string caption;
        Buttons buttons;
        bool resizable = false;
    };
    Seen Show(QWidget& window) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << window.objectName().toStdString();
        X11Reader reader(*display_);
        const auto id = static_cast<xcb_window_t>(window.winId());
        const std::vector<std::uint8_t> name = reader.Property(id, "_NET_WM_NAME");
        const std::vector<std::uint8_t> motif = reader.Property(id, "_MOTIF_WM_HINTS");
        return {std::string(name.begin(), name.end()), OfferedButtons(motif),
                Resizable(motif, reader.Property(id, "WM_NORMAL_HINTS"))};
    }

    static inline std::optional<std::string> display_;
    platform::InMemoryRegistry registry;
    corvane::testing::FakeFolders folders;
    corvane::testing::FakeCrashReporter reporter;
    std::unique_ptr<app::TdmGlobal> dm;
};

// Each window's caption is exactly its own text, with no program name added;
// each window allows exactly the buttons its form states: the main window
// all three, the bus check window close and maximise, the search-by-IP
// window its close button, the password, configuration and progress windows
// none. Only the main window and the bus check window can be resized; the
// others keep the size their contents need.
TEST_F(X11TitleBars, CaptionsAreTheWindowsTextsAndButtonsThoseOfTheirForms) {
    fakes::FakeClock clock;
    fakes::FakeSocketApi sockets{&clock};
    sockets.addresses = std::vector<std::uint32_t>{0x0A4D0101};
    TProgresso progress(*dm);
    TfrmUserInterface main(MainWindowServices{
        *dm, progress, sockets, clock,
        [](int, const std::string&) -> std::unique_ptr<config::ConfigModel> { return nullptr; }, nullptr});
    progress.setParent(&main, progress.windowFlags());  // as the program makes it
    TInsertIP insertIp(*dm, &main);
    TfrmLogin login(*dm, &main);
    TfrmConfiguration configuration(*dm, progress, main,
                                    [](int, const std::string&) -> std::unique_ptr<config::ConfigModel> {
                                        return nullptr;
                                    },
                                    &main);
    fakes::SharedClock busClock;
    fakes::FakeBus bus(busClock);
    fakes::FakeBusCheckHost busHost(bus, busClock);
    discovery::TEthernetItem converter;
    converter.IpAddress = "10.77.1.10";
    TfrmBusCheck busCheck(*dm, busHost, converter, "", &main);

    const struct {
        QWidget* window;
        const char* caption;
        Buttons buttons;
        bool resizable;
    } cases[] = {
        {&main, "Corvane", {true, true, true}, true},
        {&insertIp, "IP Search", {true, false, false}, false},
        {&login, "Password", {false, false, false}, false},
        {&configuration, "Configuration", {false, false, false}, false},
        {&busCheck, "Bus check", {true, false, true}, true},
        {&progress, "Corvane", {false, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        const Seen seen = Show(*c.window);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.caption, c.window->windowTitle().toStdString());
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.resizable, c.resizable);
        c.window->hide();
    }
    while (busCheck.Running() != TfrmBusCheck::Task::kNone) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    progress.setParent(nullptr);
}

}  // namespace
}  // namespace corvane::ui
