/*
 * Sets up the services of one run in its constructor, then answers the crash reporter's callbacks
 * from the same object. The language is read from the registry first, because the skin texts, the
 * message box and the crash texts are made from it. mutex_ guards the paths, the SQL error text
 * and the crash texts, which the reporter's thread uses too. For a report, OnCrashReport fills the
 * header fields, OnAssistantCreated translates the dialogs, and OnCrashAction saves the contact
 * details that OnAssistantCreated reads back another time.
 */
#include "app/data_module.h"

#include "app/screen_scaling.h"

namespace corvane::app {
namespace {

constexpr char kSep = platform::kPathSeparator;

// Cuts after the last slash of either kind: "logs\old/bug.txt" gives "bug.txt". A path without a
// slash is returned whole, and one ending in a slash gives an empty string.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The separator at the end lets a file name be appended directly, as the constructor does for the
// bug report file.
std::string ErrorLogFolderOf(platform::Folders& folders) {
    return folders.SpecialFolder(platform::SpecialFolderId::UserAppData) + kSep + "Brenmoor" + kSep + "ErrorLog" + kSep;
}

namespace {

// A form that lacks the control is left alone, so callers may try a name on forms that do not have
// it.
void SetText(crash::AssistantForm& form, const char* control, const std::string& text) {
    if (crash::FormControl* c = form.Control(control)) c->text = text;
}

}  // namespace

// cfgStorage_ is built from services_.registry, so services_ must stay declared before it: members
// are initialised in the order of their declaration.
TdmGlobal::TdmGlobal(Services services)
    : services_(std::move(services)), cfgStorage_(services_.registry) {
    cfgStorage_.SetRootPath("Software\\Brenmoor");
    // The reporter can call back from here on, while the constructor still runs. Until crashTexts_
    // is filled further down, CrashText answers with empty strings.
    services_.crashReporter.SetHandlers(this);

    const std::string errorLog = ErrorLogFolderOf(services_.folders);
    // Only the folder changes; the file name the reporter already had is kept.
    services_.crashReporter.SetBugReportFile(errorLog + FileNameOf(services_.crashReporter.BugReportFile()));
    services_.crashReporter.SetAutoDelay(10);

    // Must run before the block that sets the folders: it overwrites dbPath_ and clears
    // errorLogFolder_.
    ReadSupervisorySettings();
    // The reporter keeps the run's language for what it reports before this
    // module exists and after it is gone.
    services_.crashReporter.SetTextLanguage(languageNumber_);

    skinTexts_ = SkinTexts::ForLanguage(languageNumber_);
    // Needs the skin texts of the line before. Without a factory messageBox_ stays null and MsgBox
    // returns 0.
    if (services_.makeMessageBox) messageBox_ = services_.makeMessageBox(skinTexts_);

    const std::string defaultDb = SpecialFolder(platform::SpecialFolderId::CommonAppData) + kSep +
                                  "Brenmoor" + kSep + "Quellon" + kSep;
    {
        std::lock_guard lock(mutex_);
        // The path is empty when the key, an integer "Lang" or a text "DbPath" was missing, or
        // when the registry failed before "DbPath" was read.
        if (dbPath_.empty()) dbPath_ = defaultDb;
        errorLogFolder_ = errorLog;
        if (!services_.folders.DirectoryExists(dbPath_)) services_.folders.CreateDirectories(dbPath_);
        // The bug reports and trace files hold the user's and the converters'
        // details: their folder is the user's alone.
        if (!services_.folders.DirectoryExists(errorLogFolder_)) services_.folders.CreatePrivateDirectories(errorLogFolder_);
        crashTexts_.emplace();
        crashTexts_->Fill(languageNumber_);
    }
}

// The texts go first, under the lock, so a callback that still arrives finds no list and gets
// empty strings. The reporter is then detached, since it holds a plain pointer to this object.
TdmGlobal::~TdmGlobal() {
    {
        std::lock_guard lock(mutex_);
        crashTexts_.reset();
    }
    services_.crashReporter.SetHandlers(nullptr);
}

// Starts from language 1 and an empty path and replaces each only once it has been read. If
// reading "DbPath" throws, the language read before it is kept.
void TdmGlobal::ReadSupervisorySettings() {
    languageNumber_ = 1;
    std::string dbPath;
    platform::Registry& reg = services_.registry;
    const auto root = platform::RegRoot::LocalMachine;
    try {
        if (reg.KeyExists(root, kSupervisoryKey)) {
            // A missing or non-integer "Lang" ends the reading: "DbPath" then stays empty.
            const auto lang = reg.ReadValue(root, kSupervisoryKey, "Lang");
            if (lang && lang->AsDword()) {
                // Only the low byte counts: 258 (0x102) gives language 2.
                languageNumber_ = static_cast<std::uint8_t>(*lang->AsDword() & 0xFF);
                if (const auto path = reg.ReadValue(root, kSupervisoryKey, "DbPath")) {
                    dbPath = path->AsString().value_or(std::string());
                }
            }
        }
    } catch (const platform::RegistryError&) {
        // Ignored: the defaults stand.
    }
    // The registry is read without the lock; only storing the results needs it.
    std::lock_guard lock(mutex_);
    dbPath_ = dbPath;
    errorLogFolder_.clear();
}

// Returns a copy, because a reference would be read after the lock is released.
std::string TdmGlobal::DbPath() const {
    std::lock_guard lock(mutex_);
    return dbPath_;
}

std::string TdmGlobal::ErrorLogFolder() const {
    std::lock_guard lock(mutex_);
    return errorLogFolder_;
}

std::string TdmGlobal::SqlErrorText() const {
    std::lock_guard lock(mutex_);
    return sqlErrorText_;
}

unsigned TdmGlobal::MsgBox(const std::string& text, const std::string& caption, ports::MsgKind kind,
                           unsigned buttons, int helpContext) {
    if (!messageBox_) return 0;
    return messageBox_->Show(text, caption, kind, buttons, helpContext);
}

// An empty cache means "not asked yet", so an empty answer from TempPath is asked for again on the
// next call.
std::string TdmGlobal::TempFolder() {
    if (tempFolderCache_.empty()) tempFolderCache_ = services_.folders.TempPath();
    return tempFolderCache_;
}

// The resolution is asked for at each call, not kept. The app:: prefix is needed because the bare
// name would find this method instead of the free function.
void TdmGlobal::ScaleForm(QWidget& form) {
    app::ScaleForm(form, services_.screenPpi ? services_.screenPpi() : ScreenScalingPpi());
}

void TdmGlobal::ScaleGrid(QTableView& grid) {
    app::ScaleGrid(grid, services_.screenPpi ? services_.screenPpi() : ScreenScalingPpi());
}

// The SQL text must be stored before ShowException, as OnCrashReport takes it from sqlErrorText_.
// The lock ends first because OnCrashReport locks the same mutex, which one thread cannot lock
// twice.
void TdmGlobal::ReportError(const std::string& message, const std::string& sqlErrorText) {
    {
        std::lock_guard lock(mutex_);
        sqlErrorText_ = sqlErrorText;
    }
    services_.crashReporter.ShowException(std::runtime_error(message));
}

void TdmGlobal::AddCrashText(std::string_view key, std::string_view text) {
    std::lock_guard lock(mutex_);
    // Without a list, before the constructor fills it or after the destructor drops it, the text
    // is dropped silently.
    if (crashTexts_) crashTexts_->AddCrashText(key, text);
}

std::string TdmGlobal::CrashText(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return crashTexts_ ? crashTexts_->CrashText(key) : std::string();
}

void TdmGlobal::OnCrashReport(crash::CrashException& exception) {
    // Must stay above the lock taken below: the callback locks mutex_ itself through CrashText.
    crash::SetExceptionTexts(exception, [this](std::string_view key) { return CrashText(key); });

    if (!exception.relatedForm.empty()) exception.SetHeaderField("Related Object", exception.relatedForm);
    if (!exception.activeControl.empty()) exception.SetHeaderField("Active Control", exception.activeControl);
    std::lock_guard lock(mutex_);
    // "0" stands for no SQL error. The text goes into one report and is then reset, so a later
    // unrelated report does not repeat it.
    if (sqlErrorText_ != "0") {
        exception.SetHeaderField("SQL error", sqlErrorText_);
        sqlErrorText_ = "0";
    }
    exception.SetHeaderField("Database Path", dbPath_);
}

void TdmGlobal::OnAssistantCreated(crash::CrashAssistant& assistant) {
    for (crash::AssistantForm& form : assistant.forms) {
        // The three buttons are tried on each form; the other texts depend on the form's name.
        SetText(form, "ContinueBtn", CrashText("BTN_CONTINUE"));
        SetText(form, "SkipBtn", CrashText("BTN_SKIP"));
        SetText(form, "CancelBtn", CrashText("BTN_CANCEL"));
        if (form.name == "ContactForm") {
            form.message = CrashText("CONTACT_CAPTION");
            form.title = CrashText("CONTACT_TITLE");
            SetText(form, "Label1", CrashText("CONTACT_NAME"));
            SetText(form, "Label2", CrashText("CONTACT_MAIL"));
            SetText(form, "Label3", CrashText("CONTACT_COMPANY"));
            SetText(form, "Label4", CrashText("CONTACT_LOCATION"));
            SetText(form, "Label5", CrashText("CONTACT_FONE"));
            SetText(form, "MemCheck", CrashText("CONTACT_MEM_CHECK"));
            const crash::FormControl* remember = form.Control("MemCheck");
            // The stored contact details are filled in only if the box is already checked when the
            // form arrives.
            if (remember != nullptr && remember->checked) {
                const auto root = platform::RegRoot::CurrentUser;
                platform::Registry& reg = services_.registry;
                try {
                    if (reg.KeyExists(root, crash::kRememberedContactKey)) {
                        const auto read = [&](const char* name) {
                            const auto value = reg.ReadValue(root, crash::kRememberedContactKey, name);
                            // A missing or non-text value becomes an empty string, which also
                            // replaces what the edit field held.
                            return value ? value->AsString().value_or(std::string()) : std::string();
                        };
                        SetText(form, "CompanyEdit", read("RememberCompany"));
                        SetText(form, "LocalEdit", read("RememberLocal"));
                        SetText(form, "FoneEdit", read("RememberFone"));
                    }
                } catch (const platform::RegistryError&) {
                    // Nothing is filled in.
                }
            }
        } else if (form.name == "DetailsForm") {
            form.message = CrashText("DETAIL_CAPTION");
            form.title = CrashText("DETAIL_TITLE");
            SetText(form, "Label1", CrashText("DETAIL_DESCRIPTION"));
        } else if (form.name == "ScrShotForm") {
            form.message = CrashText("IMAGE_CAPTION");
            form.title = CrashText("IMAGE_TITLE");
            SetText(form, "AttachCheck", CrashText("IMAGE_ATTACH"));
            SetText(form, "Label1", CrashText("IMAGE_EDIT"));
        }
    }
}

// Saving takes two steps. SendBugReport only sets sendPending_; the continue, restart or close
// action that follows saves the contact details if the flag is set. Other actions return early and
// leave the flag as it was.
void TdmGlobal::OnCrashAction(crash::CrashAction action, crash::CrashException& exception) {
    switch (action) {
        case crash::CrashAction::SendBugReport:
            sendPending_ = true;
            return;
        case crash::CrashAction::ContinueApplication:
        case crash::CrashAction::RestartApplication:
        case crash::CrashAction::CloseApplication:
            break;
        default:
            return;
    }
    if (sendPending_) {
        // The assistant, the form and the check box may each be absent; the null is passed down so
        // that one test covers all three.
        crash::CrashAssistant* send = exception.Assistant("SendAssistant");
        crash::AssistantForm* contact = send != nullptr ? send->Form("ContactForm") : nullptr;
        const crash::FormControl* remember = contact != nullptr ? contact->Control("MemCheck") : nullptr;
        if (remember != nullptr && remember->checked) {
            const auto root = platform::RegRoot::CurrentUser;
            platform::Registry& reg = services_.registry;
            try {
                // CreateKey is tried only when the key does not exist; if it returns false,
                // nothing is written.
                if (reg.KeyExists(root, crash::kRememberedContactKey) || reg.CreateKey(root, crash::kRememberedContactKey)) {
                    const auto write = [&](const char* name, const char* control) {
                        const crash::FormControl* c = contact->Control(control);
                        // A missing control is stored as an empty string. The value names must
                        // match those OnAssistantCreated reads.
                        reg.WriteValue(root, crash::kRememberedContactKey, name,
                                       platform::RegValue::String(c != nullptr ? c->text : std::string()));
                    };
                    write("RememberCompany", "CompanyEdit");
                    write("RememberLocal", "LocalEdit");
                    write("RememberFone", "FoneEdit");
                }
            } catch (const platform::RegistryError&) {
                // Nothing is saved; nothing is reported.
            }
        }
    }
    // Cleared even when nothing was saved, so that closing a later report that was not sent does
    // not write contact details.
    sendPending_ = false;
}

}  // namespace corvane::app
