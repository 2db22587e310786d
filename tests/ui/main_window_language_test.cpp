// The main window's captions and grid headers in each language of the run,
// byte for byte as the window's text table has them, and its grid's columns
// with the demo's converters listed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/skin.h"
#include "discovery/converter_list.h"
#ifdef CORVANE_DEMO_INI
#include "sim/core/config.h"
#include "sim/core/discovery.h"
#endif
#include "support/drawn_texts.h"
#include "lang/tables/tables.h"
#include "fakes/app_fakes.h"
#include "app/data_module.h"
#include "config/config_model.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "lang/language.h"
#include "platform/registry/registry_memory.h"
#include "support/qt_app.h"
#include "support/skin_applied.h"
#include "fakes/recording_message_box.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace corvane::ui {
namespace {

struct Texts {
    const char* title;
    std::vector<std::string> buttons;  // BroadButton, ByIpButton, ConfButton, RebootButton, ExitButton
    std::vector<std::string> headers;  // columns 0 to 8
};

constexpr std::uint32_t kPc = 0x0A4D0101;  // the PC's one local address

class MainWindowLanguage : public ::testing::Test {
protected:
    // The program's objects in a run in one language: the shared services,
    // the progress window and the main window, over scripted sockets.
    struct Run {
        Run(MainWindowLanguage& test, int language)
            : dm(Written(test, language, sockets)),
              progress(dm),
              window(MainWindowServices{
                  dm, progress, sockets, clock,
                  [](int, const std::string&) -> std::unique_ptr<config::ConfigModel> { return nullptr; },
                  nullptr}) {}

        // The shared services, once the run's language is in the registry
        // (and the PC's address in the sockets).
        static app::TdmGlobal::Services Written(MainWindowLanguage& test, int language,
                                                fakes::FakeSocketApi& sockets) {
            corvane::testing::QtApp();
            sockets.addresses = std::vector<std::uint32_t>{kPc};
            test.registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
            test.registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                                     platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
            return app::TdmGlobal::Services{
                test.registry, test.folders, test.reporter,
                [](const app::SkinTexts&) { return std::make_unique<corvane::fakes::RecordingMessageBox>(); },
                [] { return 96; }};
        }

        fakes::FakeClock clock;
        fakes::FakeSocketApi sockets{&clock};
        app::TdmGlobal dm;
        TProgresso progress;
        TfrmUserInterface window;
    };

    void Check(int language, const Texts& expected) {
        Run run(*this, language);
        ASSERT_EQ(run.dm.LanguageNumber(), language);
        TfrmUserInterface& window = run.window;

        EXPECT_EQ(window.windowTitle().toStdString(), expected.title);
        const char* names[] = {"BroadButton", "ByIpButton", "ConfButton", "RebootButton", "ExitButton"};
        std::vector<std::string> captions;
        for (const char* name : names) {
            const auto* button = window.findChild<QToolButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            // A caption too wide for its button is shown on two lines, broken
            // at one blank; the text itself is the table's.
            captions.push_back(button->text().replace('\n', ' ').toStdString());
        }
        EXPECT_EQ(captions, expected.buttons);

        const auto* grid = window.findChild<QTableWidget*>("StringGrid");
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->columnCount(), 9);
        std::vector<std::string> headers;
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* header = grid->horizontalHeaderItem(column);
            headers.push_back(header ? header->text().toStdString() : "");
        }
        EXPECT_EQ(headers, expected.headers);
    }

    platform::InMemoryRegistry registry;
    corvane::testing::FakeFolders folders;
    corvane::testing::FakeCrashReporter reporter;
};

using corvane::testing::SkinApplied;

#ifdef CORVANE_DEMO_INI
// Qt's own measures: what the widest cell of a column needs, and what the
// column needs to show its header and every cell whole.
int CellsWidth(const QTableWidget& grid, int column) {
    return static_cast<const QAbstractItemView&>(grid).sizeHintForColumn(column);
}
int NeededWidth(const QTableWidget& grid, int column) {
    return std::max(grid.horizontalHeader()->sectionSizeHint(column), CellsWidth(grid, column));
}

// At the form's size, with the skin, in every language: the demo's
// converters are listed with every header and every cell whole and without a
// horizontal scroll bar; while the search still runs, every MAC address
// listed already fits its column.
TEST_F(MainWindowLanguage, TheDemosConvertersFitTheGridAtTheFormsSize) {
    corvane::testing::QtApp();
    const SkinApplied skin;
    const std::vector<sim::ConverterSettings> demo = sim::LoadConfigFile(CORVANE_DEMO_INI);
    ASSERT_GE(demo.size(), 5u);
    for (const int language : {lang::kPortuguese, lang::kEnglish, lang::kSpanish, lang::kFrench}) {
        SCOPED_TRACE(language);
        Run run(*this, language);
        TfrmUserInterface& window = run.window;
        window.show();
        ASSERT_EQ(window.size(), QSize(989, 502));
        const auto* grid = window.findChild<QTableWidget*>("StringGrid");
        ASSERT_NE(grid, nullptr);
        for (const sim::ConverterSettings& converter : demo) {
            run.sockets.Deliver(kPc, {converter.address, 5000}, sim::BuildDiscoveryReply(converter));
        }

        // At every pass of the search (each lists what has arrived).
        std::vector<std::string> macsCut;
        QTimer pass;
        QObject::connect(&pass, &QTimer::timeout, [&] {
            for (int row = 0; row < grid->rowCount(); ++row) {
                const QTableWidgetItem* mac = grid->item(row, discovery::kColMac);
                if (mac != nullptr && !mac->text().isEmpty() &&
                    grid->sizeHintForIndex(grid->model()->index(row, discovery::kColMac)).width() + 1 >
                        grid->columnWidth(discovery::kColMac)) {
                    macsCut.push_back(mac->text().toStdString());
                }
            }
        });
        pass.start(0);
        window.BroadButtonClick();
        pass.stop();
        ASSERT_EQ(grid->rowCount(), static_cast<int>(demo.size()));
        EXPECT_TRUE(macsCut.empty()) << macsCut.size() << " times a MAC address cut, the first " << macsCut.front();

        QApplication::processEvents();  // the scroll bars follow the layout
        EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
        for (int column = 0; column < grid->columnCount(); ++column) {
            EXPECT_GE(grid->columnWidth(column), NeededWidth(*grid, column))
                << "column " << column << " \"" << grid->horizontalHeaderItem(column)->text().toStdString() << "\"";
        }
    }
}
#endif

// With the skin, every side button draws its caption whole (on one line or,
// broken at a blank, on two) in every language.
TEST_F(MainWindowLanguage, SideButtonCaptionsAreDrawnWhole) {
    corvane::testing::QtApp();
    const SkinApplied skin;
    for (const int language : {lang::kPortuguese, lang::kEnglish, lang::kSpanish, lang::kFrench}) {
        SCOPED_TRACE(language);
        const lang::Language texts(lang::MainWindowTexts(), language);
        Run run(*this, language);
        TfrmUserInterface& window = run.window;
        window.show();
        for (const char* name : {"BroadButton", "ByIpButton", "ConfButton", "RebootButton", "ExitButton"}) {
            auto* button = window.findChild<QToolButton*>(name);
            ASSERT_NE(button, nullptr);
            const QString drawn = corvane::testing::DrawnTexts(*button).join('\n');
            EXPECT_EQ(QString(drawn).replace('\n', ' ').toStdString(), texts.GetText(name)) << name;
            EXPECT_LE(drawn.count('\n'), 1) << name;
        }
    }
}

TEST_F(MainWindowLanguage, Portuguese) {
    Check(lang::kPortuguese,
          {"Corvane",
           {"Procurar por Broadcast", "Procurar por  IP", "Configuração", "Reiniciar", "Sair"},
           {"", "Descrição", "Endereço MAC", "Endereço IP", "Máscara de Rede", "Gateway", "Senha", "Modelo",
            "Porta de Comando"}});
}

TEST_F(MainWindowLanguage, English) {
    Check(lang::kEnglish,
          {"Corvane",
           {"Broadcast Search", "IP Search", "Configuration", "Reboot", "Exit"},
           {"", "Description", "MAC Address", "IP Address", "Network Mask", "Gateway", "Password", "Model",
            "Command Port"}});
}

TEST_F(MainWindowLanguage, Spanish) {
    Check(lang::kSpanish,
          {"Corvane",
           {"Procurar por Broadcast", "Procurar por IP", "Configuración", "Reiniciar", "Cerrar"},
           {"", "Descripción", "Dirección MAC", "Dirección IP", "Máscara de Red", "Gateway", "Seña", "Modèle",
            "Puerta de Comando"}});
}

TEST_F(MainWindowLanguage, French) {
    Check(lang::kFrench,
          {"Corvane",
           {"Chercher Broadcast", "Chercher IP", "Configuration", "Redémarrer", "Sortir"},
           {"", "Description", "Adresse MAC", "Adresse IP", "Masque de réseau", "Gateway", "Mot de passe",
            "Modèle", "Port de Commande"}});
}

}  // namespace
}  // namespace corvane::ui
