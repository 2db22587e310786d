/*
 * Builds the forms of the send, save and print assistants and looks up controls, forms, header
 * fields and texts by name. MakeAssistant returns a new assistant by value; the reporter's Send
 * stores it in the exception, shows it, then copies the typed text into the report through each
 * control's field. Control names and field strings therefore tie the forms to the reporter and
 * must change together with it. Lookups are linear, match exact case and return null when nothing
 * fits.
 */
#include "crash/crash_report.h"

namespace corvane::crash {

// The pointer refers to an element of controls, so adding or removing controls can invalidate it.
FormControl* AssistantForm::Control(std::string_view controlName) {
    for (FormControl& c : controls) {
        if (c.name == controlName) return &c;
    }
    return nullptr;
}

const FormControl* AssistantForm::Control(std::string_view controlName) const {
    for (const FormControl& c : controls) {
        if (c.name == controlName) return &c;
    }
    return nullptr;
}

AssistantForm* CrashAssistant::Form(std::string_view formName) {
    for (AssistantForm& f : forms) {
        if (f.name == formName) return &f;
    }
    return nullptr;
}

namespace {

using Kind = FormControl::Kind;

// The initializer is positional: the three flags are checked, enabled and required. The empty
// field means Send collects nothing from a button.
FormControl Button(const char* name, const char* text, bool enabled = true) {
    return {name, Kind::Button, text, false, enabled, false, {}};
}

void AddButtons(AssistantForm& form, bool skipEnabled) {
    form.controls.push_back(Button("ContinueBtn", "Continue"));
    form.controls.push_back(Button("SkipBtn", "Skip", skipEnabled));
    form.controls.push_back(Button("CancelBtn", "Cancel"));
}

// Send writes each non-empty edit to the header field named last in its entry, so text in NameEdit
// becomes "contact name". The reporter finds NameEdit, EmailEdit and MemCheck by name and skips a
// missing one silently when restoring contact data.
AssistantForm ContactForm() {
    AssistantForm f{"ContactForm", "Contact", "Contact Information", {}};
    AddButtons(f, false);
    f.controls.push_back({"Label1", Kind::Label, "your name:", false, true, false, {}});
    f.controls.push_back({"NameEdit", Kind::Edit, "", false, true, false, "contact name"});
    f.controls.push_back({"Label3", Kind::Label, "your company:", false, true, false, {}});
    f.controls.push_back({"CompanyEdit", Kind::Edit, "", false, true, true, "company name"});
    f.controls.push_back({"Label2", Kind::Label, "your email:", false, true, false, {}});
    f.controls.push_back({"EmailEdit", Kind::Edit, "", false, true, true, "contact email"});
    f.controls.push_back({"Label5", Kind::Label, "your fone:", false, true, false, {}});
    f.controls.push_back({"FoneEdit", Kind::Edit, "", false, true, true, "fone number"});
    f.controls.push_back({"Label4", Kind::Label, "your location:", false, true, false, {}});
    f.controls.push_back({"LocalEdit", Kind::Edit, "", false, true, true, "location"});
    f.controls.push_back({"MemCheck", Kind::Check, "remember me", false, true, false, {}});
    return f;
}

AssistantForm DetailsForm() {
    AssistantForm f{"DetailsForm", "Details", "Error Details", {}};
    AddButtons(f, true);
    f.controls.push_back(
        {"Label1", Kind::Label, "in which situation did the error occur?", false, true, false, {}});
    // Being a memo, its text becomes a report section of this name, not a header field.
    f.controls.push_back({"DetailsMemo", Kind::Memo, "", false, true, true, "error details"});
    return f;
}

AssistantForm ScrShotForm() {
    AssistantForm f{"ScrShotForm", "Screenshot", "Screenshot Configuration", {}};
    AddButtons(f, false);
    // Starts checked, so a captured screenshot is attached unless the user clears the box.
    f.controls.push_back(
        {"AttachCheck", Kind::Check, "attach a screenshot to the bug report", true, true, false, {}});
    f.controls.push_back({"ScrShotImage", Kind::Image, "", false, true, false, {}});
    f.controls.push_back({"Label1", Kind::Label, "(click to edit image)", false, true, false, {}});
    return f;
}

}  // namespace

CrashAssistant MakeAssistant(std::string_view name) {
    if (name == "SendAssistant") return {"SendAssistant", "Send Assistant", {ContactForm(), DetailsForm(), ScrShotForm()}};
    if (name == "SaveAssistant") return {"SaveAssistant", "Save Assistant", {ContactForm(), DetailsForm()}};
    if (name == "PrintAssistant") return {"PrintAssistant", "Print Assistant", {ContactForm(), DetailsForm()}};
    return {std::string(name), std::string(name), {}};
}

// Overwriting keeps a field's position, while a new name goes last. The first field set thus stays
// first, which matters because the report file is split at lines starting with "date/time".
void CrashException::SetHeaderField(std::string_view name, std::string_view value) {
    for (auto& [n, v] : header) {
        if (n == name) {
            v = value;
            return;
        }
    }
    header.emplace_back(name, value);
}

const std::string* CrashException::HeaderField(std::string_view name) const {
    for (const auto& [n, v] : header) {
        if (n == name) return &v;
    }
    return nullptr;
}

std::string CrashException::Text(std::string_view setting) const {
    // The map's default comparator takes only std::string keys, hence the temporary.
    const auto it = texts.find(std::string(setting));
    return it == texts.end() ? std::string() : it->second;
}

// Null tells Send to create the assistant; a later send of the same exception reuses it. Growth of
// assistants can invalidate the pointer.
CrashAssistant* CrashException::Assistant(std::string_view name) {
    for (CrashAssistant& a : assistants) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

}  // namespace corvane::crash
