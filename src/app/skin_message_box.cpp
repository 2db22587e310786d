/*
 * Puts together a message box from a text, a kind and a set of button flags, runs it modally and
 * hands back the flag of the button that was clicked. Build looks the kind and the buttons up in
 * two constant tables and tags each button with its flag; Show runs the box and reads that tag
 * from the clicked button. FrontMessageBox sees to owner, position and focus at the moments when
 * the box is run and shown.
 */
#include "app/skin_message_box.h"

#include <QAbstractButton>
#include <QPushButton>
#include <memory>

#include "app/window_placement.h"

namespace corvane::app {
namespace {

using ports::MsgKind;

// One row per flag. Build walks the rows from top to bottom, so their order decides which button
// becomes the default: Yes comes before No and Cancel.
struct ButtonSpec {
    unsigned flag;
    const char* key;
    QMessageBox::StandardButton standard;  // NoButton: Qt has none
    // Shown when there is neither a translation nor a standard button, which in this table can
    // happen for kMsgAll alone.
    const char* english;
    QMessageBox::ButtonRole role;
};

constexpr ButtonSpec kButtons[] = {
    {ports::kMsgYes, "MSG_BTN_YES", QMessageBox::Yes, "&Yes", QMessageBox::YesRole},
    {ports::kMsgNo, "MSG_BTN_NO", QMessageBox::No, "&No", QMessageBox::NoRole},
    {ports::kMsgOk, "MSG_BTN_OK", QMessageBox::Ok, "OK", QMessageBox::AcceptRole},
    {ports::kMsgCancel, "MSG_BTN_CANCEL", QMessageBox::Cancel, "Cancel", QMessageBox::RejectRole},
    {ports::kMsgAbort, "MSG_BTN_ABORT", QMessageBox::Abort, "&Abort", QMessageBox::RejectRole},
    {ports::kMsgRetry, "MSG_BTN_RETRY", QMessageBox::Retry, "&Retry", QMessageBox::AcceptRole},
    {ports::kMsgIgnore, "MSG_BTN_IGNORE", QMessageBox::Ignore, "&Ignore", QMessageBox::AcceptRole},
    {ports::kMsgAll, "MSG_BTN_ALL", QMessageBox::NoButton, "&All", QMessageBox::YesRole},
    {ports::kMsgNoToAll, "MSG_BTN_NOTOALL", QMessageBox::NoToAll, "N&o to All", QMessageBox::NoRole},
    {ports::kMsgYesToAll, "MSG_BTN_YESTOALL", QMessageBox::YesToAll, "Yes to &All", QMessageBox::YesRole},
    {ports::kMsgHelp, "MSG_BTN_HELP", QMessageBox::Help, "&Help", QMessageBox::HelpRole},
};

struct KindSpec {
    MsgKind kind;
    QMessageBox::Icon icon;
    const char* captionKey;
    const char* english;
};

constexpr KindSpec kKinds[] = {
    {MsgKind::Warning, QMessageBox::Warning, "MSG_CAP_WARNING", "Warning"},
    {MsgKind::Error, QMessageBox::Critical, "MSG_CAP_ERROR", "Error"},
    {MsgKind::Information, QMessageBox::Information, "MSG_CAP_INFORMATION", "Information"},
    {MsgKind::Confirmation, QMessageBox::Question, "MSG_CAP_CONFIRM", "Confirm"},
    {MsgKind::Custom, QMessageBox::NoIcon, nullptr, ""},
};

}  // namespace

int FrontMessageBox::exec() {
    PutInFront(*this);
    return QMessageBox::exec();
}

void FrontMessageBox::showEvent(QShowEvent* event) {
    if (defaultButton() == nullptr && !buttons().isEmpty()) {
        if (auto* first = qobject_cast<QPushButton*>(buttons().first())) setDefaultButton(first);
    }
    QMessageBox::showEvent(event);  // sizes the box to its text
    // Needs the final size, so it comes after the base class has handled the event.
    CentreOnDesktop(*this);
    activateWindow();
    raise();
    if (defaultButton() != nullptr) defaultButton()->setFocus();
}

QMessageBox* SkinMessageBox::Build(const std::string& text, const std::string& caption, MsgKind kind,
                                   unsigned buttons) const {
    auto* box = new FrontMessageBox;
    // A kind that is missing from the table falls back to the first row, Warning.
    const KindSpec* spec = &kKinds[0];
    for (const KindSpec& k : kKinds) {
        if (k.kind == kind) spec = &k;
    }
    box->setIcon(spec->icon);
    box->setText(QString::fromStdString(text));
    // A box without caption takes the caption of its kind.
    std::string title = caption;
    // Custom has no key, so its box keeps an empty title.
    if (title.empty() && spec->captionKey != nullptr) {
        title = texts_.IsEmpty() ? spec->english : texts_.Text(spec->captionKey);
    }
    box->setWindowTitle(QString::fromStdString(title));
    if (buttons == 0) buttons = ports::kMsgOk;
    for (const ButtonSpec& b : kButtons) {
        if ((buttons & b.flag) == 0) continue;
        QAbstractButton* button = nullptr;
        const std::string translated = texts_.Text(b.key);
        if (!translated.empty()) {
            button = box->addButton(QString::fromStdString(translated), b.role);
        } else if (b.standard != QMessageBox::NoButton) {
            button = box->addButton(b.standard);
        } else {
            button = box->addButton(QString::fromLatin1(b.english), b.role);
        }
        // A translated button is a custom one to Qt and has no standard button value, so the flag
        // travels with the button as a property, which Show reads.
        button->setProperty("corvaneButton", b.flag);
        if (box->defaultButton() == nullptr) {
            if (auto* push = qobject_cast<QPushButton*>(button)) box->setDefaultButton(push);
        }
        // The last match wins: with Yes, No and Cancel the Escape key means Cancel, with Yes and
        // No it means No.
        if (b.flag == ports::kMsgCancel || b.flag == ports::kMsgNo) box->setEscapeButton(button);
    }
    return box;
}

unsigned SkinMessageBox::Show(const std::string& text, const std::string& caption, MsgKind kind,
                              unsigned buttons, int /*helpContext*/) {
    const std::unique_ptr<QMessageBox> box(Build(text, caption, kind, buttons));
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // 0 stands for a box that closed with no button recorded as clicked.
    return clicked != nullptr ? clicked->property("corvaneButton").toUInt() : 0u;
}

}  // namespace corvane::app
