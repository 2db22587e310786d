// TdmGlobal: the application's shared services, made before every window and
// reached through a reference handed to each of them. It decides the language
// of the run and the data folders from the supervisory software's registry
// key, shows every message box, scales windows to the screen, supplies the
// temporary folder, reports errors to the crash reporter and gives the crash
// reporter its translated texts and report fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "crash/crash_report.h"
#include "crash/crash_texts.h"
#include "app/registry_storage.h"
#include "app/skin_texts.h"
#include "ports/message_box.h"
#include "platform/registry/registry.h"
#include "platform/registry/special_folders.h"

class QWidget;
class QTableView;

namespace corvane::app {

// The supervisory software's key below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSupervisoryKey = "\\Software\\Brenmoor\\Quellon";

// The error-log folder: the user's application data + "/Brenmoor/ErrorLog/"
// (with the platform's separators, ending with one). The start-up needs it
// before the data module exists.
std::string ErrorLogFolderOf(platform::Folders& folders);

// Makes the message box of the run once its skin texts are known.
using MessageBoxFactory = std::function<std::unique_ptr<ports::MessageBox>(const SkinTexts&)>;

class TdmGlobal final : public crash::CrashHandlers {
public:
    struct Services {
        platform::Registry& registry;
        platform::Folders& folders;
        crash::CrashReporter& crashReporter;
        MessageBoxFactory makeMessageBox;
        // Pixels per inch that ScaleForm and ScaleGrid adapt to; by default
        // ScreenScalingPpi() (96 whenever Qt itself scales for the screen).
        std::function<int()> screenPpi;
    };

    explicit TdmGlobal(Services services);
    ~TdmGlobal() override;
    TdmGlobal(const TdmGlobal&) = delete;
    TdmGlobal& operator=(const TdmGlobal&) = delete;

    std::uint8_t LanguageNumber() const { return languageNumber_; }
    std::string DbPath() const;
    std::string ErrorLogFolder() const;
    std::string SqlErrorText() const;
    TvxRegistryStorage& CfgStorage() { return cfgStorage_; }
    const SkinTexts& Skin() const { return skinTexts_; }

    // The modal message box; returns the button pressed (ports::MsgButtons).
    unsigned MsgBox(const std::string& text, const std::string& caption, ports::MsgKind kind,
                    unsigned buttons, int helpContext);
    // The temporary-files folder, ending with a separator; asked for once.
    std::string TempFolder();
    void ScaleForm(QWidget& form);
    void ScaleGrid(QTableView& grid);
    // Reports `message` through the crash reporter with `sqlErrorText` ("0":
    // none) attached to the report.
    void ReportError(const std::string& message, const std::string& sqlErrorText);

    void AddCrashText(std::string_view key, std::string_view text);
    std::string CrashText(std::string_view key) const;

    // Crash reporter hooks.
    void OnAssistantCreated(crash::CrashAssistant& assistant) override;
    void OnCrashReport(crash::CrashException& exception) override;
    void OnCrashAction(crash::CrashAction action, crash::CrashException& exception) override;

private:
    std::string SpecialFolder(platform::SpecialFolderId id) { return services_.folders.SpecialFolder(id); }
    void ReadSupervisorySettings();

    Services services_;
    TvxRegistryStorage cfgStorage_;
    SkinTexts skinTexts_;
    std::unique_ptr<ports::MessageBox> messageBox_;
    std::uint8_t languageNumber_ = 1;
    std::string tempFolderCache_;

    // Read and written from the crash reporter's thread as well.
    mutable std::mutex mutex_;
    std::string dbPath_;
    std::string errorLogFolder_;
    std::string sqlErrorText_ = "0";
    std::optional<crash::CrashTextList> crashTexts_;
    bool sendPending_ = false;
};

}  // namespace corvane::app
