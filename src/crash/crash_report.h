// What the crash reporter shows and records for one exception or freeze, its
// assistants' forms, and the hooks through which the data module translates
// and completes them.
#pragma once

#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::crash {

// The per-user key in which the crash reporter remembers contact data.
inline constexpr std::string_view kRememberedContactKey = "Software\\Brenmoor\\Corvane\\CrashReporter";

enum class CrashAction {
    SendBugReport,
    SaveBugReport,
    PrintBugReport,
    ShowBugReport,
    ContinueApplication,
    RestartApplication,
    CloseApplication,
};

struct FormControl {
    enum class Kind { Button, Label, Edit, Memo, Check, Image };
    std::string name;
    Kind kind = Kind::Label;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool required = false;
    // Header field (edits) or report section (memo) that receives the text.
    std::string field;
};

// One page of an assistant: a title, a message line and named controls.
struct AssistantForm {
    std::string name;
    std::string title;
    std::string message;
    std::vector<FormControl> controls;

    FormControl* Control(std::string_view controlName);
    const FormControl* Control(std::string_view controlName) const;
};

struct CrashAssistant {
    std::string name;
    std::string title;
    std::vector<AssistantForm> forms;

    AssistantForm* Form(std::string_view formName);
};

// The assistants of the crash reporter, as its settings define them:
// "SendAssistant" (ContactForm, DetailsForm, ScrShotForm), "SaveAssistant" and
// "PrintAssistant" (ContactForm, DetailsForm). Unknown names give no forms.
CrashAssistant MakeAssistant(std::string_view name);

struct CrashException {
    std::string exceptionClass;
    std::string message;
    bool frozen = false;
    bool bitFault = false;  // the program file is damaged
    std::string relatedForm;    // object name of the window the exception names, if any
    std::string activeControl;  // object name of the focused control, if any
    std::string stackTrace;
    // Texts of this exception's box and messages, by setting name
    // ("TitleBar", "ExceptMsg", "SendBtnTxt", ...).
    std::map<std::string, std::string> texts;
    // Header fields of the bug report, in order; names are unique.
    std::vector<std::pair<std::string, std::string>> header;
    // Further sections of the report ("error details"), in order.
    std::vector<std::pair<std::string, std::string>> sections;
    std::vector<CrashAssistant> assistants;  // the assistants created so far

    // Adds the field, or gives an existing one the new value.
    void SetHeaderField(std::string_view name, std::string_view value);
    const std::string* HeaderField(std::string_view name) const;
    std::string Text(std::string_view setting) const;
    CrashAssistant* Assistant(std::string_view name);
};

// An error that names the object it concerns; when that object is a window,
// the bug report carries its name as "Related Object".
class RelatedObjectError : public std::runtime_error {
public:
    RelatedObjectError(const std::string& message, std::string objectName, bool isWindow)
        : std::runtime_error(message), objectName_(std::move(objectName)), isWindow_(isWindow) {}
    const std::string& ObjectName() const { return objectName_; }
    bool IsWindow() const { return isWindow_; }

private:
    std::string objectName_;
    bool isWindow_;
};

// The data module's hooks.
class CrashHandlers {
public:
    virtual ~CrashHandlers() = default;
    // Every assistant, after it is made and before it is shown.
    virtual void OnAssistantCreated(CrashAssistant& assistant) = 0;
    // Every exception or freeze, after the report is made and before the box shows.
    virtual void OnCrashReport(CrashException& exception) = 0;
    // Every action performed on an exception.
    virtual void OnCrashAction(CrashAction action, CrashException& exception) = 0;
};

// What the data module asks of the crash reporter.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // Installs the hooks; nullptr withdraws them.
    virtual void SetHandlers(CrashHandlers* handlers) = 0;
    virtual std::string BugReportFile() const = 0;
    virtual void SetBugReportFile(const std::string& path) = 0;
    virtual void SetAutoDelay(int seconds) = 0;
    // The language of the texts the reporter gives an exception itself, when
    // no hooks are installed (before the data module exists, after it is
    // gone); English until it is set.
    virtual void SetTextLanguage(int languageNumber) = 0;
    // The application's exception display: reports `error` and shows the box.
    virtual void ShowException(const std::exception& error) = 0;
};

}  // namespace corvane::crash
