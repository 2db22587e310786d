// The configuration window driven by its component names, with real
// configuration models of both generations talking to scripted converters.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "config/change_log.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/tea.h"
#include "discovery/converter_list.h"
#include "fakes/app_fakes.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_transport.h"
#include "fakes/recording_message_box.h"
#include "platform/registry/registry_memory.h"
#include "platform/system/user_identity.h"
#include "support/qt_app.h"
#include "support/user_data_folder.h"
#include "ui/configuration_window.h"

namespace corvane::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using fakes::Bytes;
using fakes::ScriptedReply;
using fakes::ToBytes;
using ports::MsgKind;

// Both paths serve as mere labels here: the model factory in MakeWindow logs the one it is given
// as "model <path>" and builds its connection on the scripted converter, so no library has to
// exist at either place.
constexpr const char* kLibraryV1 = "/run/corvane/ethernetapi.so";
constexpr const char* kLibraryV2 = "/run/corvane/ethernetv2api.so";

// What a write looked like: printable characters, line ends dropped, other
// bytes as <hh>.
std::string Printable(const Bytes& bytes) {
    // A byte such as 0x81 comes out as <81>, high half first. Because line ends are dropped,
    // "$SYCR\r\n" reads $SYCR, and a line break inside a value would vanish from the text as well;
    // the second-generation tests compare the raw bytes in net.writes instead.
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (b == '\r' || b == '\n') continue;
        if (b >= 0x20 && b < 0x7F) {
            text.push_back(static_cast<char>(b));
        } else {
            text += '<';
            text += digits[b >> 4];
            text += digits[b & 15];
            text += '>';
        }
    }
    return text;
}

// Everything the window does to its neighbours, in order.
using EventLog = std::vector<std::string>;

// Turns its calls into lines of the shared log, so that their order against the host's and the
// connection's lines can be compared. IsCancelled is the exception: it leaves no line and answers
// false, so no connect here is cut short by the user.
class RecordingProgress final : public ports::ProgressView {
public:
    explicit RecordingProgress(EventLog& log) : log_(log) {}
    void SetLabelNumber(int number) override { log_.push_back("progress label " + std::to_string(number)); }
    void SetCancelVisible(bool visible) override { log_.push_back(std::string("progress cancel ") + (visible ? "on" : "off")); }
    void SetInfinite(bool infinite) override { log_.push_back(std::string("progress infinite ") + (infinite ? "on" : "off")); }
    void SetText(const std::string& text) override { log_.push_back("progress text " + text); }
    void ShowNonModal() override { log_.push_back("progress show"); }
    bool IsCancelled() override { return false; }
    void Finish() override { log_.push_back("progress finish"); }

private:
    EventLog& log_;
};

// Plays the main window's part. The two hooks run inside the call, after its line has been logged,
// so a test can look at the window's state at that very moment.
class RecordingHost final : public ConfigurationHost {
public:
    explicit RecordingHost(EventLog& log) : log_(log) {}
    std::string LibraryPathV1() const override { return kLibraryV1; }
    std::string LibraryPathV2() const override { return kLibraryV2; }
    void SetVeil(bool on) override {
        log_.push_back(std::string("veil ") + (on ? "on" : "off"));
        // The hook runs when the veil goes on and not when it goes off, so a test can act at the
        // start of a connect.
        if (on && onVeil) onVeil();
    }
    void WaitAfterRestart() override {
        log_.push_back("wait after restart");
        if (onWait) onWait();
    }
    void NewSearch() override { log_.push_back("new search"); }
    // Null unless a test sets changeLog, so most tests run without a log of changes.
    config::ChangeLog* LogOfChanges() override { return changeLog; }
    std::function<void()> onWait;
    std::function<void()> onVeil;
    config::ChangeLog* changeLog = nullptr;

private:
    EventLog& log_;
};

// The model's connection: passes everything to the scripted converter, which
// outlives the model, and notes opens, writes and closes in the event log.
class LoggingTransport final : public config::Transport {
public:
    // Holds references and owns neither object. A window that connects twice goes through two of
    // these in turn, both on the same FakeTransport, whose lists of writes and frame bytes
    // therefore run on until a test clears them.
    LoggingTransport(fakes::FakeTransport& net, EventLog& log) : net_(net), log_(log) {}
    int Open(const std::string& address, int port, int timeoutMs) override {
        // Logged before the call is passed on, so an open that fails still leaves its line.
        log_.push_back("open " + address + ":" + std::to_string(port) + " in " + std::to_string(timeoutMs));
        return net_.Open(address, port, timeoutMs);
    }
    bool Write(const std::uint8_t* data, std::uint32_t count, std::uint8_t frameByte,
               std::uint32_t* written) override {
        log_.push_back("write " + Printable(Bytes(data, data + count)));
        return net_.Write(data, count, frameByte, written);
    }
    bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) override {
        return net_.Read(buffer, capacity, received);
    }
    bool LastError(char* buffer, std::uint32_t capacity) override { return net_.LastError(buffer, capacity); }
    void Close() override {
        log_.push_back("close");
        net_.Close();
    }
    bool Flush() override { return net_.Flush(); }

private:
    fakes::FakeTransport& net_;
    EventLog& log_;
};

// A first-generation converter: answers the reads from a table, accepts the
// login with its password, acknowledges every write unless told to refuse
// one, and does not answer the restart.
struct ConverterV1 {
    // Keyed by the four characters of the read command. A test changes the converter by editing
    // the table: another text for $GBN is another name, and an erased entry makes that one read go
    // unanswered. $GOI holds the start and end of the filter range, joined by a colon.
    std::map<std::string, std::string> reads = {
        {"$GBM", "PLMA-902"}, {"$GBV", "1.05"},          {"$GBN", "Caldeira"},      {"$GLC", "0"},
        {"$GLI", "10.77.1.10"}, {"$GLN", "255.255.255.0"}, {"$GLG", "10.77.1.1"},   {"$GBC", "5005"},
        {"$GVP", "4001"},     {"$GOF", "0"},             {"$GOI", "0.0.0.0:0.0.0.0"},
    };
    std::string password;        // empty: no password
    // Lets a login through whatever its text. It is needed where a password is sent to a converter
    // that has none, because the strict comparison would then want a bare $LOG.
    bool acceptAnyLogin = false;
    std::string refuse;          // a write command (four characters) to refuse

    ScriptedReply operator()(const Bytes& written) const {
        const std::string text(written.begin(), written.end());
        const std::string command = text.substr(0, 4);
        if (command == "$LOG") {
            // The expected login is built with the cipher and key setting from the configuration
            // code and compared as a whole, line end included. Without a password it is "$LOG\r\n"
            // alone.
            const std::string expected =
                password.empty() ? "$LOG\r\n"
                                 : "$LOG" + config::TEA(config::LoginKeySetting()).EncipherText(password) + "\r\n";
            const bool ok = acceptAnyLogin || text == expected;
            return {ToBytes(ok ? "%LOGOK\r\n" : "%LOGFAIL\r\n"), 2};
        }
        // Has to come before the general answers below, which would acknowledge the restart like
        // an ordinary write, with %SYCOK.
        if (command == "$SYC") return {{}, 0, true};
        // The second character tells a read from a write. $GBN is answered with %GBNCaldeira: the
        // command without its dollar sign, followed by the value.
        if (command[1] == 'G') {
            const auto it = reads.find(command);
            if (it == reads.end()) return {{}, 0, true};
            return {ToBytes("%" + command.substr(1) + it->second + "\r\n"), 2};
        }
        // Refusal depends on the command and not on its value: with refuse set to $SLI, every
        // address gets %SLIERR while $SBN is still acknowledged with %SBNOK. An empty refuse
        // matches no command.
        if (command == refuse) return {ToBytes("%" + command.substr(1) + "ERR\r\n"), 2};
        return {ToBytes("%" + command.substr(1) + "OK\r\n"), 2};
    }
};

// A second-generation converter in DHCP mode, with a password unless told
// otherwise.
struct ConverterV2 {
    std::string password = "pw";
    Bytes writeAnswer = {0x84, 0x00, 0x01, 0x00};
    std::uint32_t baudRate = 115200;

    Bytes ReadReply() const {
        // After a three-byte head come items made of a tag, a length and that many value bytes.
        // The baud rate goes high byte first: the default 115200 is sent as 00 01 C2 00. The name
        // is filled up with zeros to the seven bytes of its item.
        Bytes reply = {
            0x85, 0x00, 0x00,
            0x02, 4, 192, 168, 0, 10,
            0x03, 4, 255, 255, 255, 0,
            0x04, 4, 192, 168, 0, 1,
            0x07, 7, 'B', 'o', 'm', 'b', 'a', 0, 0,
            0x08, 1, static_cast<std::uint8_t>(password.empty() ? 0 : 1),
            0x0A, 7, 'N', 'X', 'R', '-', '7', '3', '0',
            0x0C, 2, 0x13, 0x8D,
            0x0E, 2, 0x0F, 0xA1,
            0x0F, 4, static_cast<std::uint8_t>(baudRate >> 24), static_cast<std::uint8_t>(baudRate >> 16),
            static_cast<std::uint8_t>(baudRate >> 8), static_cast<std::uint8_t>(baudRate),
            0x10, 2, 0x00, 0x32,
            0x11, 1, 1,
            0x13, 1, 1,
            0x14, 4, 10, 0, 0, 1,
            0x15, 4, 10, 0, 0, 9,
        };
        // The length is known once the items are in place, so the third byte starts as 0 and is
        // set here to the size of the whole reply, head included: 3 + 75 = 78. It is a single
        // byte, so the reply must stay below 256 bytes.
        reply[2] = static_cast<std::uint8_t>(reply.size());
        return reply;
    }

    ScriptedReply operator()(const Bytes& written) const {
        switch (written.at(0)) {
            case config::kMsgLogin: {
                // The password follows the three-byte head and fills eight bytes. Padding the
                // expected one with zeros to the same width allows an exact comparison: pw has to
                // arrive as p, w and six zeros.
                const std::string given(written.begin() + 3, written.end());
                std::string expected = password;
                expected.resize(8, '\0');
                // The fourth byte carries the verdict, 1 for accepted and 0 for refused; a refused
                // login is thus still an answered one.
                return {{0x81, 0x00, 0x01, static_cast<std::uint8_t>(given == expected ? 1 : 0)}, 2};
            }
            case config::kMsgRead: return {ReadReply(), 2};
            case config::kMsgWrite: return {writeAnswer, 2};
            default: return {{}, 0, true};
        }
    }
};

// Owns the whole scene, from the registry to the window. The members are public because the case
// tables hold functions that reach the fixture through a reference, and a test class could not use
// protected members of its base that way.
class ConfigurationWindowTest : public ::testing::Test {
public:
    ConfigurationWindowTest() {
        corvane::testing::QtApp();
        dm = MakeDataModule(lang::kEnglish);
        window = MakeWindow();
    }

    std::unique_ptr<app::TdmGlobal> MakeDataModule(int language) {
        // Lang is in the registry before the data module is made, so that the module can find the
        // language of this run. A later call overwrites the value, which is how one test goes
        // through four languages.
        registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                            platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
        return std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry, folders, reporter,
            [this](const app::SkinTexts&) {
                // The message box belongs to the data module; box is a plain pointer to it, kept
                // so that tests can read what was shown. It is good as long as that data module
                // lives, and making another module replaces it.
                auto recording = std::make_unique<corvane::fakes::RecordingMessageBox>();
                box = recording.get();
                return recording;
            },
            [] { return 96; }});
    }

    // With `ownPause` the window keeps its own half-second pause.
    std::unique_ptr<TfrmConfiguration> MakeWindow(bool ownPause = false) {
        auto made = std::make_unique<TfrmConfiguration>(
            *dm, progress, host,
            [this](int generation, const std::string& path) -> std::unique_ptr<config::ConfigModel> {
                // Runs when the window connects, not when it is made, so it uses the message box,
                // clock and connection of that moment. The line is logged before the model exists
                // and therefore stands ahead of that model's own lines.
                log.push_back("model " + path);
                auto transport = std::make_unique<LoggingTransport>(net, log);
                const config::ModelServices services{*box, clock};
                // Generation 1 gets the first model and all other numbers the second, 0 and 3
                // included. The path was chosen by the window, so the logged line checks that
                // choice separately.
                if (generation == 1) return std::make_unique<config::ConfigModelConvV1>(std::move(transport), services);
                return std::make_unique<config::ConfigModelConvV2>(std::move(transport), services);
            });
        // The replacement logs the length of the pause and returns at once, so connecting costs no
        // real time and the pause still has its place in the event order.
        if (!ownPause) made->SetPause([this](int ms) { log.push_back("pause " + std::to_string(ms)); });
        return made;
    }

    template <typename T>
    T* Find(const char* name) const {
        T* found = window->findChild<T*>(name);
        // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. A
        // component that is missing, or is not a T, is reported by name and comes back as null.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    std::string TextOf(const char* name) const { return Edit(name)->text().toStdString(); }
    // setText puts the text in as the program would, past the validator that guards typing. That
    // lets the tests set line breaks and tabs inside a value.
    void Type(const char* name, const char* text) const { Edit(name)->setText(QString::fromUtf8(text)); }

    // Connects to a first-generation converter and loads its settings.
    void OpenV1(const std::string& password = "") {
        v1.password = password;
        // The reply function consults v1 anew at each write, so a test may change its password,
        // refusal or table after this call and the next command already meets the change.
        net.respond = [this](const Bytes& w) { return v1(w); };
        ASSERT_TRUE(window->Connect("10.77.1.10", 5005, password, !password.empty(), 1));
        ASSERT_TRUE(window->LoadSettings());
        Settled();
    }
    // Connects to a second-generation converter with its password, if any.
    void OpenV2(int generation = 2) {
        // The same scripted converter serves 2 and later generations; what differs is the number
        // given to Connect.
        net.respond = [this](const Bytes& w) { return v2(w); };
        ASSERT_TRUE(window->Connect("192.168.0.10", 5005, v2.password, !v2.password.empty(), generation));
        ASSERT_TRUE(window->LoadSettings());
        Settled();
    }
    // Draws the line between setting up and testing: the login and the reads before it no longer
    // count. Writes are remembered as a position, since net.writes goes on growing over several
    // windows, while messages and events are simply dropped.
    void Settled() {
        writesBefore = net.writes.size();
        box->shown.clear();
        log.clear();
    }
    // What was written since the settings were loaded.
    std::vector<std::string> WrittenSince() const {
        // Logins and read commands are included, so an empty result also shows that nothing was
        // read again.
        std::vector<std::string> texts;
        for (std::size_t i = writesBefore; i < net.writes.size(); ++i) texts.push_back(Printable(net.writes[i]));
        return texts;
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : box->shown) texts.push_back(m.text);
        return texts;
    }
    void Key(const char* target, int key, Qt::KeyboardModifiers modifiers) {
        // The event goes straight to the named widget and has been handled when this returns;
        // unlike real typing, it needs neither focus nor a visible window.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(window->findChild<QWidget*>(target), &event);
    }
    // The click runs the whole save, with its messages and the restart, before it returns, so a
    // test can check the outcome on the next line.
    void Save() { Find<QToolButton>("bsSkinSpeedButton2")->click(); }

    platform::InMemoryRegistry registry;
    corvane::testing::FakeFolders folders;
    corvane::testing::FakeCrashReporter reporter;
    corvane::fakes::RecordingMessageBox* box = nullptr;
    std::unique_ptr<app::TdmGlobal> dm;

    // The order of these members matters, because they are destroyed from the bottom up. The
    // window goes before the connection, the clock and the log, and so can still close its
    // connection and have that logged.
    EventLog log;
    fakes::FakeClock clock;
    fakes::FakeTransport net{clock};
    ConverterV1 v1;
    ConverterV2 v2;
    RecordingProgress progress{log};
    RecordingHost host{log};
    std::unique_ptr<TfrmConfiguration> window;
    std::size_t writesBefore = 0;
};

TEST_F(ConfigurationWindowTest, FormCarriesTheComponentNamesAndTheWindowsLayout) {
    const struct {
        const char* name;
        const char* className;
    } components[] = {
        {"bsSkinGroupBox", "QGroupBox"}, {"GroupBox", "QGroupBox"},     {"GroupBox1", "QGroupBox"},
        {"gbIpFiltering", "QGroupBox"},  {"bsSkinPanel1", "QFrame"},    {"lbModelName", "QLabel"},
        {"lbFirmware", "QLabel"},        {"edDeviceName", "QLineEdit"}, {"cbIpMode", "QComboBox"},
        {"edIpAddress", "QLineEdit"},    {"edSubNetMask", "QLineEdit"}, {"edGateway", "QLineEdit"},
        {"edListenPort", "QLineEdit"},   {"edOldPass", "QLineEdit"},    {"edNewPass", "QLineEdit"},
        {"edRePass", "QLineEdit"},       {"edCommandPort", "QLineEdit"}, {"edStartIp", "QLineEdit"},
        {"edEndIp", "QLineEdit"},        {"edBaudrate", "QSpinBox"},    {"edPackTimeout", "QSpinBox"},
        {"bsSkinSpeedButton2", "QToolButton"}, {"bsSkinSpeedButton", "QToolButton"},
        {"Button1", "QPushButton"},
        {"Label", "QLabel"},   {"Label1", "QLabel"},  {"Label2", "QLabel"},  {"Label3", "QLabel"},
        {"Label4", "QLabel"},  {"Label5", "QLabel"},  {"Label6", "QLabel"},  {"Label7", "QLabel"},
        {"Label8", "QLabel"},  {"Label9", "QLabel"},  {"Label10", "QLabel"}, {"Label11", "QLabel"},
        {"Label12", "QLabel"}, {"Label13", "QLabel"}, {"Label14", "QLabel"}, {"Label15", "QLabel"},
    };
    for (const auto& c : components) {
        const QObject* found = window->findChild<QObject*>(c.name);
        ASSERT_NE(found, nullptr) << c.name;
        // Compares the name of the class itself, so a subclass with its own Q_OBJECT would fail
        // here even though findChild would accept it.
        EXPECT_STREQ(found->metaObject()->className(), c.className) << c.name;
    }

    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(567, 412));
    EXPECT_EQ(window->maximumSize(), QSize(567, 412));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The window has not been shown, so isVisible would be false for all its parts; isHidden tells
    // which of them are hidden in their own right.
    EXPECT_TRUE(Find<QFrame>("bsSkinPanel1")->isHidden());
    EXPECT_TRUE(Find<QToolButton>("bsSkinSpeedButton")->isHidden());
    EXPECT_TRUE(Find<QGroupBox>("gbIpFiltering")->isCheckable());
    EXPECT_TRUE(Find<QGroupBox>("gbIpFiltering")->isChecked());
    EXPECT_EQ(Edit("edDeviceName")->maxLength(), 30);
    for (const char* name : {"edOldPass", "edNewPass", "edRePass"}) {
        // Eight characters is also the width of the password in a second-generation login.
        EXPECT_EQ(Edit(name)->maxLength(), 8) << name;
        EXPECT_EQ(Edit(name)->echoMode(), QLineEdit::Password) << name;
    }
    EXPECT_EQ(Find<QSpinBox>("edBaudrate")->value(), 28800);
    EXPECT_EQ(Find<QSpinBox>("edPackTimeout")->value(), 10);
    EXPECT_FALSE(Find<QPushButton>("Button1")->autoDefault());  // Enter in a field saves nothing
}

TEST_F(ConfigurationWindowTest, TextsComeFromTheTableInTheLanguageOfTheRun) {
    const struct {
        int language;
        const char* caption;
        const char* staticIp;
        const char* save;
        const char* group;
        const char* addressLabel;
    } languages[] = {
        {lang::kPortuguese, "Configuração", "IP Estático", "Salvar Modificações", "  Configurações de Rede", "Endereço IP:"},
        {lang::kEnglish, "Configuration", "Static IP", "Save Changes", "  Network Configurations", "IP Address:"},
        {lang::kSpanish, "Configuración", "IP Estático", "Guardar Alteraciones", "  Configuraciones de Red", "Dirección IP:"},
        {lang::kFrench, "Configuration", "IP Statique", "Sauvegarder Modifications", "  Configurations de Réseau",
         "Adresse IP\u00A0:"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        // The old window goes before its data module is replaced, so it does not outlive the
        // module it was made from.
        window.reset();
        dm = MakeDataModule(l.language);
        window = MakeWindow();
        EXPECT_EQ(window->windowTitle().toStdString(), l.caption);
        const QComboBox* mode = Find<QComboBox>("cbIpMode");
        ASSERT_EQ(mode->count(), 2);
        EXPECT_EQ(mode->itemText(0).toStdString(), l.staticIp);
        EXPECT_EQ(mode->itemText(1).toStdString(), "DHCP");
        EXPECT_EQ(Find<QToolButton>("bsSkinSpeedButton2")->text().toStdString(), l.save);
        EXPECT_EQ(Find<QGroupBox>("GroupBox")->title().toStdString(), l.group);
        EXPECT_EQ(Find<QLabel>("Label7")->text().toStdString(), l.addressLabel);
    }
    // Controls without a row keep their design texts.
    EXPECT_EQ(Find<QLabel>("Label3")->text().toStdString(), "Baudrate:");
    // The window of the last round is a French one, so an English text here comes from the design
    // and not from the table.
    EXPECT_EQ(Find<QLabel>("Label15")->text().toStdString(), "Pack Timeout:");
}

TEST_F(ConfigurationWindowTest, ConnectShowsProgressVeilsTheMainWindowOpensWaitsAndLogsIn) {
    v1.password = "segredo";
    net.respond = [this](const Bytes& w) { return v1(w); };
    ASSERT_TRUE(window->Connect("10.77.1.10", 5005, "segredo", true, 1));
    // The log's copy of the login went through Printable, so the comparison holds as long as the
    // enciphered text consists of printable characters.
    const std::string login = "write $LOG" + config::TEA(config::LoginKeySetting()).EncipherText("segredo");
    // The order is the point. The progress box stands before the model is made, the veil goes on
    // before the open, which may take up to 25 seconds, and the pause lies between open and login.
    // On success the veil goes off before the progress box is finished; a failed connect does
    // these two the other way round.
    EXPECT_THAT(log, ElementsAre("progress label -1", "progress cancel off", "progress infinite on",
                                 "progress text Connecting ...", "progress show", std::string("model ") + kLibraryV1,
                                 "veil on", "open 10.77.1.10:5005 in 25000", "pause 500", login, "veil off",
                                 "progress finish"));
    EXPECT_THAT(box->shown, IsEmpty());
    EXPECT_TRUE(window->HasModel());
}

TEST_F(ConfigurationWindowTest, ThePauseBeforeTheLoginKeepsTheEventLoopRunning) {
    // This window keeps its real pause, so no "pause 500" line is logged and the open stays the
    // newest line while it waits.
    window = MakeWindow(true);
    net.respond = [this](const Bytes& w) { return v1(w); };
    // A timer queued when the veil goes on can only run inside the pause:
    // nothing else between the open and the login lets events through.
    std::string lastBeforeTimer;
    // The inner function notes the newest log line at the moment the timer fires. If the pause
    // blocked the event loop, the timer would not run in time to find the open there.
    host.onVeil = [&] { QTimer::singleShot(0, [&] { lastBeforeTimer = log.back(); }); };
    ASSERT_TRUE(window->Connect("10.77.1.10", 5005, "", false, 1));
    EXPECT_EQ(lastBeforeTimer, "open 10.77.1.10:5005 in 25000");
    EXPECT_THAT(log, ::testing::Contains("write $LOG"));
}

TEST_F(ConfigurationWindowTest, GenerationChoosesTheModelAndItsLibrary) {
    const struct {
        int generation;
        const char* library;
        std::uint8_t frameByte;
    } cases[] = {
        {1, kLibraryV1, config::kFrameFirstGeneration},
        {2, kLibraryV2, config::kFrameSecondGeneration},
        {0, kLibraryV2, config::kFrameSecondGeneration},
        {3, kLibraryV2, config::kFrameSecondGeneration},
    };
    // One window goes through all four cases, and their order counts: the first finds no model to
    // release, the later ones do.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        log.clear();
        net.frameBytes.clear();
        net.respond = [&](const Bytes& w) { return c.generation == 1 ? v1(w) : v2(w); };
        // v1 has no password in this test while Connect sends pw, so the strict login check would
        // refuse it.
        v1.acceptAnyLogin = true;
        // A second Connect on the same window releases the earlier model
        // (closing its connection) before it makes the new one.
        ASSERT_TRUE(window->Connect("10.0.0.2", 4000, "pw", true, c.generation));
        // Entries 0 to 4 of each connect come from the progress box. The first case has its model
        // at 5; the later ones log the close of the earlier connection at 5 and the model at 6.
        // Generation 1 doubles as the mark of the first round, so it has to stay at the head of
        // the table.
        const bool first = c.generation == 1;
        EXPECT_EQ(log.at(5), first ? std::string("model ") + c.library : std::string("close"));
        EXPECT_EQ(log.at(first ? 5 : 6), std::string("model ") + c.library);
        // Connect by itself writes one message, the login, so one frame byte is recorded.
        ASSERT_EQ(net.frameBytes.size(), 1u);
        EXPECT_EQ(net.frameBytes[0], c.frameByte);
    }
}

TEST_F(ConfigurationWindowTest, EveryFailedConnectRemovesVeilAndProgressAfterTheModelsMessage) {
    const struct {
        const char* name;
        int generation;
        // Together with lastError this scripts the connection itself. A refused connection is
        // reported in the connection's own words, while the case without a usable library expects
        // no message box at all.
        int openResult;
        const char* lastError;
        std::vector<std::string> messages;
        bool loggedIn;  // a login was attempted
    } cases[] = {
        {"connection refused", 1, config::kOpenFailed, "Connection refused", {"Connection refused"}, false},
        {"no usable library", 2, config::kOpenNoLibrary, "", {}, false},
        {"first generation password refused", 1, config::kOpenConnected, "", {"Invalid password"}, true},
        {"second generation login unanswered", 2, config::kOpenConnected, "",
         {"Converter exceeded the response time"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        box->shown.clear();
        net.openResult = c.openResult;
        net.lastError = c.lastError;
        v1.password = "right";
        // Generation 2 meets a converter that answers nothing, which ends in the time-out message
        // and not in a refusal.
        net.respond = [&](const Bytes& w) { return c.generation == 1 ? v1(w) : ScriptedReply{{}, 0, true}; };
        EXPECT_FALSE(window->Connect("10.0.0.3", 5005, "wrong", true, c.generation));
        EXPECT_EQ(MessageTexts(), c.messages);
        for (const auto& m : box->shown) {
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.kind, MsgKind::Error);
            EXPECT_EQ(m.buttons, ports::kMsgOk);
            EXPECT_EQ(m.helpContext, 0);
        }
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "progress finish");
        EXPECT_EQ(log.back(), "veil off");
        EXPECT_EQ(std::count(log.begin(), log.end(), "veil on"), 1);
        // The pause belongs to the login and comes after a successful open, so counting it tells
        // how far the connect got.
        EXPECT_EQ(std::count(log.begin(), log.end(), "pause 500"), c.loggedIn ? 1 : 0);
        EXPECT_TRUE(window->HasModel());  // released with the window
    }
}

TEST_F(ConfigurationWindowTest, LoadSettingsFillsTheFieldsOfEitherGeneration) {
    struct Expected {
        const char* model;
        const char* firmware;
        const char* name;
        int mode;
        const char* address;
        const char* mask;
        const char* gateway;
        const char* commandPort;
        const char* listenPort;
        bool filter;
        const char* start;
        const char* end;
        int baud;
        int packTimeout;
    };
    const struct {
        int generation;
        Expected e;
    } cases[] = {
        {1, {"NXR-730", "1.05", "Caldeira", 0, "10.77.1.10", "255.255.255.0", "10.77.1.1", "5005", "4001", false,
             "0.0.0.0", "0.0.0.0", 0, 0}},
        {2, {"NXR-730", "", "Bomba", 1, "192.168.0.10", "255.255.255.0", "192.168.0.1", "5005", "4001", true,
             "10.0.0.1", "10.0.0.9", 115200, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        // With a new window for each generation, values left by the first load cannot pass for
        // values filled in by the second.
        window = MakeWindow();
        Type("edOldPass", "kept");
        if (c.generation == 1) OpenV1();
        else OpenV2();
        const Expected& e = c.e;
        EXPECT_EQ(Find<QLabel>("lbModelName")->text().toStdString(), e.model);
        EXPECT_EQ(Find<QLabel>("lbFirmware")->text().toStdString(), e.firmware);
        EXPECT_EQ(TextOf("edDeviceName"), e.name);
        EXPECT_EQ(Find<QComboBox>("cbIpMode")->currentIndex(), e.mode);
        EXPECT_EQ(TextOf("edIpAddress"), e.address);
        EXPECT_EQ(TextOf("edSubNetMask"), e.mask);
        EXPECT_EQ(TextOf("edGateway"), e.gateway);
        EXPECT_EQ(TextOf("edCommandPort"), e.commandPort);
        EXPECT_EQ(TextOf("edListenPort"), e.listenPort);
        EXPECT_EQ(Find<QGroupBox>("gbIpFiltering")->isChecked(), e.filter);
        EXPECT_EQ(TextOf("edStartIp"), e.start);
        EXPECT_EQ(TextOf("edEndIp"), e.end);
        EXPECT_EQ(Find<QSpinBox>("edBaudrate")->value(), e.baud);
        EXPECT_EQ(Find<QSpinBox>("edPackTimeout")->value(), e.packTimeout);
        EXPECT_EQ(TextOf("edOldPass"), "kept");  // the password edits are not touched
        // DHCP: the address fields are disabled, their labels are not.
        for (const char* name : {"edIpAddress", "edSubNetMask", "edGateway"}) {
            // The first converter reports a static address and the second DHCP, so the two cases
            // cover both states.
            EXPECT_EQ(Edit(name)->isEnabled(), e.mode == 0) << name;
        }
        for (const char* name : {"Label7", "Label8", "Label9"}) EXPECT_TRUE(Find<QLabel>(name)->isEnabled()) << name;
    }
}

TEST_F(ConfigurationWindowTest, AFailedReadShowsTimeOutAndLeavesTheFields) {
    // With its entry gone, the read of the address goes unanswered, while the name still has an
    // answer. The name field must keep its text all the same, so a load may not fill the fields as
    // the answers come in.
    v1.reads.erase("$GLI");
    net.respond = [this](const Bytes& w) { return v1(w); };
    ASSERT_TRUE(window->Connect("10.77.1.10", 5005, "", false, 1));
    Type("edDeviceName", "before");
    box->shown.clear();
    EXPECT_FALSE(window->LoadSettings());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "Converter exceeded the response time");
    EXPECT_EQ(box->shown[0].caption, "Error");
    EXPECT_EQ(box->shown[0].kind, MsgKind::Error);
    EXPECT_EQ(TextOf("edDeviceName"), "before");
}

TEST_F(ConfigurationWindowTest, PickingDhcpDisablesTheAddressFieldsAndTheirLabels) {
    OpenV1();
    QComboBox* mode = Find<QComboBox>("cbIpMode");
    const char* controls[] = {"edIpAddress", "edSubNetMask", "edGateway", "Label7", "Label8", "Label9"};
    // DHCP first and then back to static, so the controls are seen both disabled and enabled
    // again. Unlike after a load, the labels follow their fields here.
    for (const int entry : {1, 0}) {
        mode->setCurrentIndex(entry);
        // setCurrentIndex changes the entry without the activated signal, which Qt sends when the
        // user makes the choice, so the test has to send it.
        emit mode->activated(entry);  // as when the user picks the entry
        for (const char* name : controls) {
            EXPECT_EQ(window->findChild<QWidget*>(name)->isEnabled(), entry == 0) << name << " entry " << entry;
        }
    }
    EXPECT_EQ(TextOf("edIpAddress"), "10.77.1.10");  // texts stay
}

class ConfigurationValidationTest : public ConfigurationWindowTest {
public:
    void Set(const char* name, const char* text) { Type(name, text); }
    void Mode(int entry) {
        QComboBox* mode = Find<QComboBox>("cbIpMode");
        // Both halves of a user's choice are needed: the new entry, and the signal that makes the
        // window act on it.
        mode->setCurrentIndex(entry);
        emit mode->activated(entry);
    }
    void Filter(bool on) { Find<QGroupBox>("gbIpFiltering")->setChecked(on); }
};

TEST_F(ConfigurationValidationTest, EachFailingFieldStopsTheSaveWithItsMessageAndWritesNothing) {
    using T = ConfigurationValidationTest;
    const struct {
        const char* name;
        // Given both to the converter and to Connect; empty means an unprotected converter.
        std::string password;
        std::function<void(T&)> edit;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty name", "", [](T& t) { t.Set("edDeviceName", ""); }, {"Converter name cannot be blank"}},
        {"address over 255", "", [](T& t) { t.Set("edIpAddress", "10.77.1.256"); }, {"Wrong value: IP Address"}},
        {"disabled address in DHCP mode",
         "",
         [](T& t) {
             // The address is checked although DHCP has its field disabled; setText works on a
             // disabled field too.
             t.Mode(1);
             t.Set("edIpAddress", "10.77.1");
         },
         {"Wrong value: IP Address"}},
        {"mask of three numbers",
         "",
         [](T& t) { t.Set("edSubNetMask", "255.255.255"); },
         {"Wrong value: Network Mask"}},
        {"gateway after a blank", "", [](T& t) { t.Set("edGateway", " 10.77.1.1"); }, {"Wrong value: Gateway"}},
        {"command port 0", "", [](T& t) { t.Set("edCommandPort", "0"); }, {"Wrong value: Command Port"}},
        {"command port 65536", "", [](T& t) { t.Set("edCommandPort", "65536"); }, {"Wrong value: Command Port"}},
        {"command port without digits", "", [](T& t) { t.Set("edCommandPort", "abc"); }, {"Wrong value: Command Port"}},
        {"operation port 0", "", [](T& t) { t.Set("edListenPort", "0"); }, {"Wrong value: Operation Port"}},
        {"only the first failure counts",
         "",
         [](T& t) {
             // Two fields are wrong, the address with nothing between two of its dots and the port
             // with 0. A single message shows that checking ends at the first.
             t.Set("edIpAddress", "1..2.3");
             t.Set("edCommandPort", "0");
             t.Set("edDeviceName", "x");
         },
         {"Wrong value: IP Address"}},
        {"new password without the old one on a protected converter",
         "segredo",
         [](T& t) {
             // The old password stays empty, which a protected converter does not allow.
             t.Set("edNewPass", "novo");
             t.Set("edRePass", "novo");
         },
         {"Wrong value: Access Code"}},
        {"retyped password differs in letter case",
         "",
         [](T& t) {
             t.Set("edNewPass", "novo");
             t.Set("edRePass", "NOVO");
         },
         {"Wrong value: Access Code"}},
        {"old password refused by the converter",
         "segredo",
         [](T& t) {
             // The new entries agree, so the old password is tried on the converter with a login.
             // Two messages follow: first the refusal of that login, then the one for the field.
             t.Set("edOldPass", "errado");
             t.Set("edNewPass", "novo");
             t.Set("edRePass", "novo");
         },
         {"Invalid password", "Wrong value: Access Code"}},
        {"filter start 255",
         "",
         [](T& t) {
             t.Filter(true);
             t.Set("edStartIp", "10.0.0.255");
         },
         {"Wrong value: Initial IP"}},
        {"filter end empty",
         "",
         [](T& t) {
             t.Filter(true);
             t.Set("edEndIp", "");
         },
         {"Wrong value: Final IP"}},
        // Beyond the fields' forms: what would end a command early, or lose
        // the converter on its network (10.77.1.10/24, gateway 10.77.1.1).
        {"name with a line break",
         "",
         [](T& t) { t.Set("edDeviceName", "X\r\n$SLI10.77.1.99"); },
         {"Wrong value: Converter Name"}},
        {"address 255.255.255.255",
         "",
         [](T& t) { t.Set("edIpAddress", "255.255.255.255"); },
         {"Wrong value: IP Address"}},
        {"address 0.0.0.0", "", [](T& t) { t.Set("edIpAddress", "0.0.0.0"); }, {"Wrong value: IP Address"}},
        {"loopback address", "", [](T& t) { t.Set("edIpAddress", "127.0.0.1"); }, {"Wrong value: IP Address"}},
        {"multicast address", "", [](T& t) { t.Set("edIpAddress", "224.0.0.1"); }, {"Wrong value: IP Address"}},
        {"the network's broadcast address",
         "",
         [](T& t) { t.Set("edIpAddress", "10.77.1.255"); },
         {"Wrong value: IP Address"}},
        {"the network's own address", "", [](T& t) { t.Set("edIpAddress", "10.77.1.0"); }, {"Wrong value: IP Address"}},
        {"the gateway's address", "", [](T& t) { t.Set("edIpAddress", "10.77.1.1"); }, {"Wrong value: IP Address"}},
        {"mask with a gap", "", [](T& t) { t.Set("edSubNetMask", "255.0.255.0"); }, {"Wrong value: Network Mask"}},
        {"gateway outside the network", "", [](T& t) { t.Set("edGateway", "10.78.0.1"); }, {"Wrong value: Gateway"}},
        {"filter start after its end",
         "",
         [](T& t) {
             // Each address is good by itself; 9 before 2 in the last number makes the range run
             // backwards, and the message names both fields.
             t.Filter(true);
             t.Set("edStartIp", "10.77.1.9");
             t.Set("edEndIp", "10.77.1.2");
         },
         {"Wrong value: Initial IP or Final IP"}},
        {"range with a line break while filtering is off",
         "",
         [](T& t) {
             // With filtering off the range is otherwise free text, as the next test shows. A line
             // break still has to be refused: the command would end after the 1, and $SBPx would
             // go out as a command of its own that sets a password.
             t.Filter(false);
             t.Set("edStartIp", "1\r\n$SBPx");
         },
         {"Wrong value: Initial IP"}},
        {"new password with a control character",
         "",
         [](T& t) {
             // The two entries match and the converter has no password, so the tab alone makes
             // this case fail.
             t.Set("edNewPass", "ab\tc");
             t.Set("edRePass", "ab\tc");
         },
         {"Wrong value: Access Code"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        // Shown first, because a window that was never shown would fail the visibility check below
        // however the save ended.
        window->show();
        OpenV1(c.password);
        c.edit(*this);
        Save();
        EXPECT_EQ(MessageTexts(), c.messages);
        for (const auto& m : box->shown) {
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.kind, MsgKind::Error);
            EXPECT_EQ(m.buttons, ports::kMsgOk);
            EXPECT_EQ(m.helpContext, 0);
        }
        // Setting commands and the restart begin with $S, so none of them may appear. A login is
        // allowed, since trying the old password needs one.
        for (const std::string& w : WrittenSince()) EXPECT_NE(w.substr(0, 2), "$S") << w;
        EXPECT_THAT(log, ::testing::Not(::testing::Contains("wait after restart")));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->HasModel());
    }
}

TEST_F(ConfigurationValidationTest, ValuesAtTheEdgesPassAndAreWrittenAsRead) {
    using T = ConfigurationValidationTest;
    const struct {
        const char* name;
        std::function<void(T&)> edit;
        // Settings that equal what was read are not written, so each list is a single command and
        // the restart. Ports go out as the number and not the text: " 80" and "80ab" both count as
        // 80 and become $SBC80. Addresses get no such leniency; a gateway with a leading blank
        // fails in the test above.
        std::vector<std::string> written;
    } cases[] = {
        {"command port 65535", [](T& t) { t.Set("edCommandPort", "65535"); }, {"$SBC65535", "$SYCR"}},
        {"command port after a blank", [](T& t) { t.Set("edCommandPort", " 80"); }, {"$SBC80", "$SYCR"}},
        {"command port followed by letters", [](T& t) { t.Set("edCommandPort", "80ab"); }, {"$SBC80", "$SYCR"}},
        {"range not checked while filtering is off",
         [](T& t) {
             // Filtering is already off in the converter, so this is no change and no command for
             // the switch appears. The free text goes out together with the unchanged end address
             // after the colon.
             t.Filter(false);
             t.Set("edStartIp", "any text");
         },
         {"$SOIany text:0.0.0.0", "$SYCR"}},
        {"new password on a converter without one",
         [](T& t) {
             t.Set("edNewPass", "novo");
             t.Set("edRePass", "novo");
         },
         {"$SBPnovo", "$SYCR"}},
        {"DHCP writes the mode alone",
         [](T& t) {
             // The address typed after the switch to DHCP passes its check and is still not
             // written.
             t.Mode(1);
             t.Set("edIpAddress", "10.77.1.99");
         },
         {"$SLC1", "$SYCR"}},
        {"no gateway", [](T& t) { t.Set("edGateway", "0.0.0.0"); }, {"$SLG0.0.0.0", "$SYCR"}},
        {"the last host of the network",
         [](T& t) { t.Set("edIpAddress", "10.77.1.254"); },
         {"$SLI10.77.1.254", "$SYCR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        OpenV1();
        c.edit(*this);
        Save();
        EXPECT_EQ(WrittenSince(), c.written);
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{
                                      "Data saved successfully",
                                      "To use the new changes you need to restart the converter."}));
    }
}

TEST_F(ConfigurationValidationTest, AnOldPasswordIsSentAsALoginEvenWithoutProtection) {
    OpenV1();
    // Set after OpenV1, whose own login without a password is accepted anyway. From here on the
    // converter has to accept a password it does not have.
    v1.acceptAnyLogin = true;
    Set("edOldPass", "velha");
    Set("edNewPass", "nova");
    Set("edRePass", "nova");
    Save();
    const std::string login = "$LOG" + config::TEA(config::LoginKeySetting()).EncipherText("velha");
    // The login comes first, so the old password has been accepted by the time the new one is
    // written.
    EXPECT_THAT(WrittenSince(), ElementsAre(login, "$SBPnova", "$SYCR"));
}

TEST_F(ConfigurationValidationTest, SecondGenerationPasswordChangesAndTheServicePanel) {
    using T = ConfigurationValidationTest;
    // The password pw at its full width of eight bytes, with zeros filling the rest.
    const Bytes login = {0x01, 0x00, 0x08, 'p', 'w', 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        int generation;
        std::function<void(T&)> edit;
        // In the write messages the third byte is one more than the number of bytes after it: port
        // 5006 is 0x13 0x8E, its item 0x0C 2 0x13 0x8E has four bytes, hence 5. A new password
        // takes an item of eight bytes filled up with zeros; an empty one sends a 0 in item 0x08
        // instead.
        std::vector<Bytes> written;  // login, write message, restart
        // Protected by default. The one case that overrides this shows that a converter reached
        // without a password gets no login, and that its write says nothing about protection.
        const char* password = "pw";
    } cases[] = {
        {"reached without a password, protection stays off", 2, [](T& t) { t.Set("edCommandPort", "5006"); },
         {{0x04, 0x00, 0x05, 0x0C, 2, 0x13, 0x8E}, {0x02, 0x00, 0x00}}, ""},
        {"new password", 2, [](T& t) { t.Set("edOldPass", "pw"); t.Set("edNewPass", "novo"); t.Set("edRePass", "novo"); },
         {login, {0x04, 0x00, 0x0B, 0x12, 8, 'n', 'o', 'v', 'o', 0, 0, 0, 0}, {0x02, 0x00, 0x00}}},
        {"empty new password switches protection off", 2,
         [](T& t) { t.Set("edOldPass", "pw"); },
         {login, {0x04, 0x00, 0x04, 0x08, 1, 0}, {0x02, 0x00, 0x00}}},
        {"likewise on a later generation", 3,
         [](T& t) { t.Set("edOldPass", "pw"); },
         {login, {0x04, 0x00, 0x04, 0x08, 1, 0}, {0x02, 0x00, 0x00}}},
        {"baud rate from the service panel and back to a static address", 2,
         [](T& t) {
             t.Key("edDeviceName", Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
             // 9600 is 0x2580, so the four bytes of this item are 00 00 25 80.
             t.Find<QSpinBox>("edBaudrate")->setValue(9600);
             // The converter reported DHCP. Going back to a static address writes address, mask
             // and gateway along with the mode, though none of the three was edited.
             t.Mode(0);
         },
         {{0x04, 0x00, 0x1E, 0x11, 1, 0, 0x02, 4, 192, 168, 0, 10, 0x03, 4, 255, 255, 255, 0, 0x04, 4, 192, 168, 0, 1,
           0x0F, 4, 0x00, 0x00, 0x25, 0x80, 0x00, 0x00},
          {0x02, 0x00, 0x00}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        // Has to come before OpenV2, which passes this password to Connect and loads the settings
        // that report whether there is one.
        v2.password = c.password;
        OpenV2(c.generation);
        c.edit(*this);
        Save();
        // Taken as raw bytes, because Printable would drop a 13 or a 10, which in these messages
        // can be part of a number.
        std::vector<Bytes> written(net.writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), net.writes.end());
        EXPECT_EQ(written, c.written);
        // The confirmation and the restart notice, with no error among them.
        EXPECT_EQ(box->shown.size(), 2u);
    }
}

// The baud-rate field holds every rate the wire can carry (four bytes, 0 to
// 4294967295) and writes one only when the user has changed it.
TEST_F(ConfigurationValidationTest, TheBaudRateKeepsEveryValueOfTheWireAndIsWrittenOnlyWhenTyped) {
    // A save without changes still sends a write message, one with no items in it.
    const Bytes nothing = {0x04, 0x00, 0x01};
    // Expects the four bytes of the rate. Tag, length, rate and the two closing zeros are eight
    // bytes, and one more gives the 0x09 in the head.
    const auto withBaud = [](Bytes item) {
        Bytes message = {0x04, 0x00, 0x09, 0x0F, 4};
        message.insert(message.end(), item.begin(), item.end());
        message.insert(message.end(), {0x00, 0x00});
        return message;
    };
    const struct {
        const char* name;
        std::uint32_t reported;
        const char* typed;  // null: not touched
        const char* shown;
        Bytes written;
    } cases[] = {
        {"reported above 2^31, untouched", 3000000000u, nullptr, "3000000000", nothing},
        {"the largest, untouched", 4294967295u, nullptr, "4294967295", nothing},
        {"2^31, untouched", 2147483648u, nullptr, "2147483648", nothing},
        {"typed above 2^31", 115200, "3000000000", "3000000000", withBaud({0xB2, 0xD0, 0x5E, 0x00})},
        {"typed the largest", 9600, "4294967295", "4294967295", withBaud({0xFF, 0xFF, 0xFF, 0xFF})},
        {"typed below 2^31 over one above", 3000000000u, "19200", "19200", withBaud({0x00, 0x00, 0x4B, 0x00})},
        {"typed beyond the wire: the last digit is refused", 9600, "42949672950", "4294967295",
         withBaud({0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        // Set before OpenV2, whose load reads it. The rate 3000000000 is 0xB2D05E00; taken as a
        // signed 32-bit number it would be negative, which is why rates on both sides of 2^31 are
        // tried.
        v2.baudRate = c.reported;
        OpenV2();
        // The checks below use the field's text, because QSpinBox gives its value as an int, which
        // ends at 2147483647.
        auto* baud = Find<QAbstractSpinBox>("edBaudrate");
        if (c.typed != nullptr) {
            Key("edDeviceName", Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);  // the service panel
            baud->setFocus();
            baud->selectAll();
            // Typed key by key, so the field judges each digit, unlike with setText; the selection
            // makes the first digit replace the old rate. The first ten digits of 42949672950 make
            // 4294967295, the largest rate, and the eleventh is refused, so the field keeps those
            // ten.
            QTest::keyClicks(baud, c.typed);
        }
        EXPECT_EQ(baud->text().toStdString(), c.shown);
        Save();
        ASSERT_EQ(WrittenSince().size(), 2u);  // the write, the restart
        EXPECT_EQ(net.writes[writesBefore], c.written);
    }
}

TEST_F(ConfigurationValidationTest, AValidatedPasswordChangeStaysRequestedAfterAFailedWrite) {
    v2.writeAnswer = {0x84, 0x00, 0x01, 0x01};  // refused
    OpenV2();
    Set("edOldPass", "pw");
    Set("edNewPass", "nw");
    Set("edRePass", "nw");
    Save();
    EXPECT_THAT(MessageTexts(), ElementsAre("Não foi possível enviar os dados (ing)"));
    EXPECT_TRUE(window->PasswordChangeRequested());

    // The user empties the three fields: the change is still requested, with
    // an empty new password, which switches protection off.
    Settled();
    for (const char* name : {"edOldPass", "edNewPass", "edRePass"}) Set(name, "");
    v2.writeAnswer = {0x84, 0x00, 0x01, 0x00};
    Save();
    // The write and the restart, and nothing else: with the old password field empty no login is
    // sent this time, so the write is the first message after Settled.
    ASSERT_EQ(WrittenSince().size(), 2u);
    EXPECT_EQ(net.writes[writesBefore], (Bytes{0x04, 0x00, 0x04, 0x08, 1, 0}));
}

TEST_F(ConfigurationWindowTest, SaveWritesConfirmsRestartsClosesThenTheMainWindowWaitsAndSearches) {
    window->show();
    OpenV1();
    Type("edDeviceName", "Bomba 2");
    Type("edIpAddress", "10.77.1.20");
    // Both start as true, so the test also fails if the wait never happens and the hook does not
    // set them.
    bool visibleDuringWait = true;
    bool modelDuringWait = true;
    host.onWait = [&] {
        visibleDuringWait = window->isVisible();
        modelDuringWait = window->HasModel();
    };
    Save();
    // The settings go out before the restart. The connection is closed before the main window
    // starts to wait, and the search begins once that wait is over.
    EXPECT_THAT(log, ElementsAre("write $SBNBomba 2", "write $SLI10.77.1.20", "write $SYCR", "close",
                                 "wait after restart", "new search"));
    ASSERT_EQ(box->shown.size(), 2u);
    EXPECT_EQ(box->shown[0].text, "Data saved successfully");
    EXPECT_EQ(box->shown[1].text, "To use the new changes you need to restart the converter.");
    for (const auto& m : box->shown) {
        EXPECT_EQ(m.caption, "");
        EXPECT_EQ(m.kind, MsgKind::Confirmation);
        EXPECT_EQ(m.buttons, ports::kMsgOk);
        EXPECT_EQ(m.helpContext, 0);
    }
    EXPECT_FALSE(visibleDuringWait);
    EXPECT_FALSE(modelDuringWait);
    EXPECT_EQ(TextOf("edDeviceName"), "");  // closing cleared the fields
}

TEST_F(ConfigurationWindowTest, ARefusedWriteLeavesTheWindowOpenWithoutRestart) {
    // The name goes out before the address, so the refusal comes when one setting has already been
    // written. The save stops there: no $SYCR follows, and the typed address stays in its field
    // for another try.
    v1.refuse = "$SLI";
    window->show();
    OpenV1();
    Type("edDeviceName", "Bomba 2");
    Type("edIpAddress", "10.77.1.20");
    Save();
    EXPECT_THAT(WrittenSince(), ElementsAre("$SBNBomba 2", "$SLI10.77.1.20"));
    EXPECT_THAT(MessageTexts(), ElementsAre("Wrong value: IP Address"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->HasModel());
    EXPECT_EQ(TextOf("edIpAddress"), "10.77.1.20");
}

// Each save is logged once with the settings it wrote and how it ended
// (also one that failed after a first setting was written); a restart on
// its own is logged as the window's restart.
TEST_F(ConfigurationWindowTest, EachSaveAndRestartIsLoggedWithWhatItWroteAndHowItEnded) {
    corvane::testing::UserDataFolder data;
    // The test's own folder and a fixed time make whole lines comparable. User and host names
    // differ between machines, so the expected lines ask the system for them.
    config::ChangeLog changes([&data] { return data.Path(); }, [] { return platform::LocalTime{2026, 12, 1, 10}; });
    host.changeLog = &changes;
    window->show();
    net.respond = [this](const Bytes& w) { return v1(w); };
    // OpenV1 would not do here, because it leaves out the last argument, the hardware address that
    // the logged lines have to carry.
    ASSERT_TRUE(window->Connect("10.77.1.10", 5005, "", false, 1, "00:1A:2B:01:00:10"));
    ASSERT_TRUE(window->LoadSettings());
    // A restart on its own leaves the window connected: the saves below go on without another
    // Connect.
    window->RestartDevice();
    v1.refuse = "$SLI";
    Type("edDeviceName", "Bomba 2");
    Type("edIpAddress", "10.77.1.20");
    Save();
    ASSERT_TRUE(window->isVisible());
    v1.refuse.clear();
    // The name is written again although the converter took it the first time. The failed save did
    // not change the settings the window compares with, so both lines give Caldeira as the old
    // value and list the same two changes.
    Save();

    // The pieces fit around the verb: this one ends in an open quote, then comes restart or
    // configuration, and the next piece begins with the closing quote. The changes, the restart
    // flag and the result are added for each line.
    const std::string head = R"({"time":"2026-12-01T10:00:00Z","user":")" + platform::CurrentUserName() +
                             R"(","host":")" + platform::LocalHostName() + R"(","tool":"window","verb":")";
    const std::string where = R"(","mac":"00:1A:2B:01:00:10","ip":"10.77.1.10","generation":1,"changes":)";
    const std::string written =
        R"([{"setting":"name","old":"Caldeira","new":"Bomba 2"},{"setting":"ip","old":"10.77.1.10","new":"10.77.1.20"}])";
    EXPECT_THAT(data.ChangeLogLines(),
                ElementsAre(head + "restart" + where + R"([],"restart":true,"result":"restarted"})",
                            head + "configuration" + where + written +
                                R"(,"restart":false,"result":"failed","error":"Wrong value: IP Address"})",
                            head + "configuration" + where + written + R"(,"restart":true,"result":"restarted"})"));
}

TEST_F(ConfigurationWindowTest, CancelAndEscCloseWithoutWritingAndCloseTheConnection) {
    const struct {
        const char* name;
        std::function<void(ConfigurationWindowTest&)> act;
        bool closes;
    } cases[] = {
        {"Cancel", [](ConfigurationWindowTest& t) { t.Find<QPushButton>("Button1")->click(); }, true},
        {"Esc", [](ConfigurationWindowTest& t) { t.Key("edDeviceName", Qt::Key_Escape, Qt::NoModifier); }, true},
        {"Esc on the window itself", [](ConfigurationWindowTest& t) {
             QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(t.window.get(), &event);
         }, true},
        {"Esc with Shift", [](ConfigurationWindowTest& t) { t.Key("edDeviceName", Qt::Key_Escape, Qt::ShiftModifier); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        window->show();
        OpenV1();
        Type("edDeviceName", "changed");
        c.act(*this);
        EXPECT_THAT(WrittenSince(), IsEmpty());
        // No message asks about the edited name; it is simply dropped.
        EXPECT_THAT(box->shown, IsEmpty());
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(window->HasModel(), !c.closes);
        // Counted from the end of OpenV1, so the close of a window replaced at the start of the
        // round is not among them.
        EXPECT_EQ(std::count(log.begin(), log.end(), "close"), c.closes ? 1 : 0);
        EXPECT_EQ(TextOf("edDeviceName"), c.closes ? "" : "changed");
    }
}

TEST_F(ConfigurationWindowTest, SaveCancelAndEscEndTheModalShow) {
    const struct {
        const char* name;
        std::function<void(ConfigurationWindowTest&)> act;
        bool restarted;
    } cases[] = {
        {"Save", [](ConfigurationWindowTest& t) { t.Save(); }, true},
        {"Cancel", [](ConfigurationWindowTest& t) { t.Find<QPushButton>("Button1")->click(); }, false},
        {"Esc", [](ConfigurationWindowTest& t) { t.Key("edGateway", Qt::Key_Escape, Qt::NoModifier); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = MakeWindow();
        OpenV1();
        // exec() blocks, so the action is queued first and runs in the dialog's own event loop.
        // With the window as its context, the timer is dropped if the window is destroyed before
        // it fires.
        QTimer::singleShot(0, window.get(), [&] { c.act(*this); });
        window->exec();  // returns once the window has closed
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->HasModel());
        // Saving without an edit writes no setting and still restarts the converter.
        EXPECT_EQ(WrittenSince(), c.restarted ? std::vector<std::string>{"$SYCR"} : std::vector<std::string>{});
        EXPECT_EQ(std::count(log.begin(), log.end(), "new search"), c.restarted ? 1 : 0);
    }
}

TEST_F(ConfigurationWindowTest, ClosingClearsTheFieldsButNotTheModelName) {
    // This converter reports DHCP, filtering on, 115200 and 50, so clearing visibly changes all
    // four. The first generation's values would already be 0 or off.
    OpenV2();
    window->FormClose();
    for (const char* name : {"edCommandPort", "edDeviceName", "edIpAddress", "edGateway", "edListenPort",
                             "edSubNetMask", "edStartIp", "edEndIp", "edOldPass", "edNewPass", "edRePass"}) {
        EXPECT_EQ(TextOf(name), "") << name;
    }
    EXPECT_EQ(Find<QLabel>("lbFirmware")->text(), "");
    EXPECT_EQ(Find<QLabel>("lbModelName")->text().toStdString(), "NXR-730");
    EXPECT_EQ(Find<QComboBox>("cbIpMode")->currentIndex(), 0);
    EXPECT_FALSE(Find<QGroupBox>("gbIpFiltering")->isChecked());
    EXPECT_EQ(Find<QSpinBox>("edBaudrate")->value(), 0);
    EXPECT_EQ(Find<QSpinBox>("edPackTimeout")->value(), 0);
    EXPECT_FALSE(window->HasModel());
    EXPECT_THAT(log, ElementsAre("close"));
}

TEST_F(ConfigurationWindowTest, DestroyingTheWindowClosesTheConnection) {
    OpenV1();
    // There is no FormClose before this: the connection must also be closed when the window is
    // simply destroyed. The log belongs to the fixture and is still there afterwards.
    window.reset();
    EXPECT_THAT(log, ElementsAre("close"));
}

// Ctrl+Alt+F7, and Ctrl+Shift+F7 where an X11 desktop takes Ctrl+Alt+F7 for
// a switch of virtual terminal; nothing else.
TEST_F(ConfigurationWindowTest, OnlyTheExactServiceChordsShowTheServicePanel) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool shown;
    } chords[] = {
        {Qt::ControlModifier, Qt::Key_F7, false},
        {Qt::AltModifier, Qt::Key_F7, false},
        {Qt::ShiftModifier, Qt::Key_F7, false},
        {Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F7, false},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F7, false},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_F6, false},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F6, false},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_F7, true},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F7, true},
    };
    for (const auto& c : chords) {
        // A new window each time, because a panel that is once shown stays shown and would spoil
        // the later cases.
        window = MakeWindow();
        window->show();
        Key("edIpAddress", c.key, c.modifiers);
        EXPECT_EQ(Find<QFrame>("bsSkinPanel1")->isVisible(), c.shown) << c.modifiers.toInt() << " " << c.key;
    }
    // Nothing hides it again.
    Key("edIpAddress", Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
    // The last chord of the table had already opened this window's panel, so a chord that worked
    // as a toggle would fail here.
    EXPECT_TRUE(Find<QFrame>("bsSkinPanel1")->isVisible());
}

TEST_F(ConfigurationValidationTest, ResetRefillsTheFieldsFromTheSettingsAsRead) {
    OpenV1();
    Mode(1);  // disables the address fields
    Set("edDeviceName", "other");
    Set("edIpAddress", "1.1.1.1");
    Set("edCommandPort", "9");
    Set("edNewPass", "x");
    Filter(true);
    Find<QLabel>("lbModelName")->setText("untouched");
    // Called directly, since the button for it is hidden.
    window->bsSkinSpeedButtonClick();
    EXPECT_EQ(TextOf("edDeviceName"), "Caldeira");
    EXPECT_EQ(TextOf("edIpAddress"), "10.77.1.10");
    EXPECT_EQ(TextOf("edCommandPort"), "5005");
    EXPECT_EQ(TextOf("edNewPass"), "");
    EXPECT_EQ(Find<QComboBox>("cbIpMode")->currentIndex(), 0);
    EXPECT_FALSE(Find<QGroupBox>("gbIpFiltering")->isChecked());
    EXPECT_EQ(Find<QLabel>("lbModelName")->text().toStdString(), "untouched");
    // The refill sets the mode back to entry 0 in code, which sends no activated signal, so the
    // fields disabled by Mode(1) are not enabled again.
    EXPECT_FALSE(ConfigurationWindowTest::Edit("edIpAddress")->isEnabled());  // enabled states stay
    // Read commands would show up here too, so the fields were refilled from the settings kept
    // since the load.
    EXPECT_THAT(WrittenSince(), IsEmpty());
}

TEST_F(ConfigurationWindowTest, NameAndPasswordsAcceptOnlyTextWithAWindows1252Form) {
    for (const char* name : {"edDeviceName", "edOldPass", "edNewPass", "edRePass"}) {
        const QValidator* validator = Edit(name)->validator();
        ASSERT_NE(validator, nullptr) << name;
        int position = 0;
        // Both texts are variables because validate takes its arguments by reference. The accented
        // letters and the euro sign exist in Windows-1252; Omega does not.
        QString ok = QString::fromUtf8("Ação €");
        QString greek = QString::fromUtf8("Ω");
        EXPECT_EQ(validator->validate(ok, position), QValidator::Acceptable) << name;
        // Invalid and not Intermediate, because a line edit refuses a keystroke on Invalid alone.
        EXPECT_EQ(validator->validate(greek, position), QValidator::Invalid) << name;
    }
}

TEST_F(ConfigurationWindowTest, ALongNameFromTheConverterIsKeptWhole) {
    // These 34 characters are more than the field's limit of 30. Cut to that limit, the name would
    // differ from the one read, and the save below would overwrite it on the converter with the
    // shorter one.
    v1.reads["$GBN"] = std::string(34, 'n');
    OpenV1();
    EXPECT_EQ(TextOf("edDeviceName"), std::string(34, 'n'));
    Save();
    EXPECT_THAT(WrittenSince(), ElementsAre("$SYCR"));  // nothing changed, nothing written
}

}  // namespace
}  // namespace corvane::ui
