/*
 * Shows the crash reporter's windows with Qt widgets, so it has to run on the user-interface
 * thread. The exception box and the assistant are modal dialogs that live on the stack and return
 * the user's choice. The assistant turns each form into a page, writes the fields back into the
 * form as the user leaves the page, and lets the screenshot be edited in place. The two waiting
 * boxes are different: they are modeless, stay up between calls and are closed by a call with an
 * empty text.
 */
#include "crash/crash_ui.h"

#include "crash/crash_screenshot_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane::crash {
namespace {

// Reads the bytes as UTF-8; storing a page converts back the same way.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Adds a button that notes its action in `chosen` and ends the box. The click handler keeps
// references to `box` and `chosen`, so both must live until the box has finished running.
QPushButton* BoxButton(QDialog& box, QHBoxLayout& row, const char* name, const std::string& text,
                       CrashAction action, CrashAction& chosen) {
    auto* button = new QPushButton(Q(text), &box);
    button->setObjectName(QString::fromLatin1(name));
    QObject::connect(button, &QPushButton::clicked, &box, [&box, &chosen, action] {
        chosen = action;
        box.accept();
    });
    row.addWidget(button);
    return button;
}

// The screenshot of the screenshot form; a click opens the editor, whose
// result replaces the screenshot that is sent.
class ClickableImage final : public QLabel {
public:
    // Holds a reference to the caller's image, not a copy, so the image must outlive this label.
    ClickableImage(QImage& screenshot, QString editorTitle, QWidget* parent)
        : QLabel(parent), screenshot_(screenshot), editorTitle_(std::move(editorTitle)) {
        setFrameShape(QFrame::Box);
        setCursor(Qt::PointingHandCursor);
        Refresh();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || screenshot_.isNull() || !isEnabled()) return;
        // The editor starts from the current screenshot, with earlier blanks already part of it.
        // Its reset button therefore goes back to the state at this opening, not to the first
        // screenshot.
        ScreenshotEditor editor(screenshot_, editorTitle_, {960, 640}, window());
        if (editor.exec() == QDialog::Accepted) {
            // Written straight to the caller's image, without waiting for the page to be stored:
            // cancelling the assistant afterwards does not bring the old picture back.
            screenshot_ = editor.Edited();
            Refresh();
        }
    }

private:
    void Refresh() {
        // Scales the preview alone, the screenshot keeps its full size: 1920 by 1080 is shown as
        // 360 by 202.
        setPixmap(QPixmap::fromImage(screenshot_.scaled(360, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

    QImage& screenshot_;
    QString editorTitle_;
};

// One page of an assistant, built from its form.
class FormPage : public QWidget {
public:
    // Builds the widgets in the order of the form's controls. A label is held back until the next
    // field is known, because the kind of that field decides where the label goes.
    FormPage(AssistantForm& form, QImage& screenshot) : form_(form) {
        setObjectName(Q(form.name));
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(Q(form.title), this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        layout->addWidget(new QLabel(Q(form.message), this));
        auto* grid = new QGridLayout;
        layout->addLayout(grid);
        int row = 0;
        QLabel* pendingLabel = nullptr;
        for (FormControl& c : form.controls) {
            QWidget* widget = nullptr;
            switch (c.kind) {
                case FormControl::Kind::Button:
                    continue;  // the assistant's own buttons
                case FormControl::Kind::Label:
                    pendingLabel = new QLabel(Q(c.text), this);
                    pendingLabel->setObjectName(Q(c.name));
                    pendingLabel->setWordWrap(true);
                    continue;
                case FormControl::Kind::Edit: {
                    auto* edit = new QLineEdit(Q(c.text), this);
                    // The address of the control is kept for checking and storing, so the form's
                    // list of controls must not grow or shrink while the page exists.
                    edits_.push_back({&c, edit});
                    widget = edit;
                    break;
                }
                case FormControl::Kind::Memo: {
                    auto* memo = new QPlainTextEdit(Q(c.text), this);
                    // Room for about nine lines of text.
                    memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 9);
                    memos_.push_back({&c, memo});
                    widget = memo;
                    break;
                }
                case FormControl::Kind::Check: {
                    auto* check = new QCheckBox(Q(c.text), this);
                    check->setChecked(c.checked);
                    checks_.push_back({&c, check});
                    widget = check;
                    break;
                }
                case FormControl::Kind::Image:
                    widget = new ClickableImage(screenshot, Q(form.title), this);
                    break;
            }
            // A widget exists here, as the kinds that make none have already gone on to the next
            // control.
            widget->setObjectName(Q(c.name));
            widget->setEnabled(c.enabled);
            // A one-line field, check box or image shares a row with its label, in columns 0 and
            // 1. A memo needs the width: its label takes one row across both columns and the memo
            // the next.
            if (pendingLabel != nullptr && c.kind != FormControl::Kind::Memo) {
                grid->addWidget(pendingLabel, row, 0);
                grid->addWidget(widget, row++, 1);
            } else {
                if (pendingLabel != nullptr) grid->addWidget(pendingLabel, row++, 0, 1, 2);
                grid->addWidget(widget, row++, 0, 1, 2);
            }
            pendingLabel = nullptr;
        }
        // A label with no field after it would otherwise stay outside the layout.
        if (pendingLabel != nullptr) grid->addWidget(pendingLabel, row++, 0, 1, 2);
    }

    // The first required field left empty, if any.
    QWidget* MissingField() const {
        // Line edits are tested before memos, so with both empty the edit is returned even if the
        // memo stands higher on the page. Blanks alone count as empty.
        for (const auto& [c, edit] : edits_) {
            if (c->required && edit->text().trimmed().isEmpty()) return edit;
        }
        for (const auto& [c, memo] : memos_) {
            if (c->required && memo->toPlainText().trimmed().isEmpty()) return memo;
        }
        return nullptr;
    }

    // Copies what the user entered into the form's controls, untrimmed. The caller's form is
    // changed directly, so a later page or the caller sees the new values.
    void Store() {
        for (const auto& [c, edit] : edits_) c->text = edit->text().toStdString();
        for (const auto& [c, memo] : memos_) c->text = memo->toPlainText().toStdString();
        for (const auto& [c, check] : checks_) c->checked = check->isChecked();
    }

    AssistantForm& form_;

private:
    std::vector<std::pair<FormControl*, QLineEdit*>> edits_;
    std::vector<std::pair<FormControl*, QPlainTextEdit*>> memos_;
    std::vector<std::pair<FormControl*, QCheckBox*>> checks_;
};

}  // namespace

CrashAction QtCrashUi::ShowExceptionBox(const CrashException& exception, const std::string& reportText) {
    QDialog box;
    box.setObjectName(QStringLiteral("ExceptionBox"));
    box.setWindowTitle(Q(exception.Text("TitleBar")));
    auto* layout = new QVBoxLayout(&box);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&box);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    // The three cases are tested in order: an exception marked as both a bit fault and frozen
    // shows the bit-fault text.
    const char* message = exception.bitFault ? "BitFaultMsg" : exception.frozen ? "FrozenMsg" : "ExceptMsg";
    auto* text = new QLabel(Q(exception.Text(message)), &box);
    text->setObjectName(QStringLiteral("ExceptMsg"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(text, 1);
    layout->addLayout(top);

    auto* details = new QPlainTextEdit(Q(reportText), &box);
    details->setReadOnly(true);
    // The report starts hidden, and the details button switches it on and off without ending the
    // box.
    details->setVisible(false);
    details->setMinimumSize(560, 280);

    // Stays in force when the box is closed by Escape or its title bar, as no button handler runs
    // then: the program goes on.
    CrashAction chosen = CrashAction::ContinueApplication;
    auto* row = new QHBoxLayout;
    BoxButton(box, *row, "SendBtn", exception.Text("SendBtnTxt"), CrashAction::SendBugReport, chosen);
    QPushButton* cont = BoxButton(box, *row, "ContinueBtn", exception.Text("ContinueBtnTxt"),
                                  CrashAction::ContinueApplication, chosen);
    BoxButton(box, *row, "RestartBtn", exception.Text("RestartBtnTxt"), CrashAction::RestartApplication, chosen);
    BoxButton(box, *row, "CloseBtn", exception.Text("CloseBtnTxt"), CrashAction::CloseApplication, chosen);
    auto* more = new QPushButton(Q(exception.Text("DetailsBtnTxt")), &box);
    more->setObjectName(QStringLiteral("DetailsBtn"));
    QObject::connect(more, &QPushButton::clicked, details, [details] { details->setVisible(!details->isVisible()); });
    row->addStretch();
    row->addWidget(more);
    layout->addLayout(row);
    layout->addWidget(details);
    // Enter pressed as the box appears thus continues the program instead of restarting or closing
    // it.
    cont->setDefault(true);
    cont->setFocus();
    box.exec();
    return chosen;
}

// Returns true when the last page was left by the next or skip button, and false on cancel or when
// the window is closed. The forms must stay in place meanwhile, since the pages refer to them.
bool QtCrashUi::RunAssistant(CrashAssistant& assistant, QImage& screenshot) {
    // With no pages there is nothing to ask, which counts as completed.
    if (assistant.forms.empty()) return true;
    QDialog dialog;
    dialog.setObjectName(Q(assistant.name));
    dialog.setWindowTitle(Q(assistant.title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* pages = new QStackedWidget(&dialog);
    layout->addWidget(pages);
    std::vector<FormPage*> formPages;
    for (AssistantForm& form : assistant.forms) {
        auto* page = new FormPage(form, screenshot);
        formPages.push_back(page);
        // The stack takes over the page as its child and deletes it with the dialog; the vector
        // merely gives access to the pages by their own type.
        pages->addWidget(page);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* next = new QPushButton(&dialog);
    auto* skip = new QPushButton(&dialog);
    auto* cancel = new QPushButton(&dialog);
    row->addWidget(next);
    row->addWidget(skip);
    row->addWidget(cancel);
    layout->addLayout(row);

    // The three buttons are shared by all pages and relabelled from the button controls of the
    // form shown. A form without one of these controls leaves that caption empty, and a form
    // without a skip control also disables skipping.
    const auto showPage = [&](int index) {
        pages->setCurrentIndex(index);
        const AssistantForm& form = formPages[static_cast<std::size_t>(index)]->form_;
        const auto text = [&](const char* name) {
            const FormControl* c = form.Control(name);
            return c != nullptr ? Q(c->text) : QString();
        };
        next->setText(text("ContinueBtn"));
        skip->setText(text("SkipBtn"));
        cancel->setText(text("CancelBtn"));
        const FormControl* s = form.Control("SkipBtn");
        skip->setEnabled(s != nullptr && s->enabled);
        next->setDefault(true);
    };
    // Next passes true and is held on the page by an empty required field, which gets the focus.
    // Skip passes false and leaves without the check, yet what was typed is still stored.
    const auto advance = [&](bool check) {
        FormPage* page = formPages[static_cast<std::size_t>(pages->currentIndex())];
        if (check) {
            if (QWidget* missing = page->MissingField()) {
                missing->setFocus();
                return;
            }
        }
        page->Store();
        // With three pages, index 1 leads to page 2, while at index 2 the sum 3 is no longer below
        // the count and the dialog is accepted.
        if (pages->currentIndex() + 1 < pages->count()) {
            showPage(pages->currentIndex() + 1);
        } else {
            dialog.accept();
        }
    };
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] { advance(true); });
    QObject::connect(skip, &QPushButton::clicked, &dialog, [&] { advance(false); });
    // The current page is not stored on cancel, but pages left earlier have already changed their
    // forms.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    showPage(0);
    return dialog.exec() == QDialog::Accepted;
}

QtCrashUi::~QtCrashUi() {
    // The two boxes have no parent widget that would delete them. Deleting a null pointer does
    // nothing, so a box that is not open needs no test.
    delete progress_;
    delete pleaseWait_;
}

void QtCrashUi::ShowPleaseWait(const std::string& title, const std::string& text) {
    // An empty text closes the box; resetting the pointer makes the next call build a new one.
    if (text.empty()) {
        delete pleaseWait_;
        pleaseWait_ = nullptr;
        return;
    }
    // Built on the first call and reused after that, so a new text changes the open box instead of
    // adding another.
    if (pleaseWait_ == nullptr) {
        pleaseWait_ = new QLabel;
        pleaseWait_->setObjectName(QStringLiteral("PleaseWaitBox"));
        pleaseWait_->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
        pleaseWait_->setMinimumWidth(280);
        pleaseWait_->setMargin(16);
    }
    pleaseWait_->setWindowTitle(Q(title));
    pleaseWait_->setText(Q(text));
    pleaseWait_->show();
    // Drawn now: what follows keeps the thread busy. The user's input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtCrashUi::ShowProgress(const std::string& title, const std::string& text) {
    if (text.empty()) {
        delete progress_;
        progress_ = nullptr;
        return;
    }
    if (progress_ == nullptr) {
        progress_ = new QLabel;
        progress_->setObjectName(QStringLiteral("SendBox"));
        progress_->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
        progress_->setMinimumWidth(320);
        progress_->setMargin(16);
    }
    progress_->setWindowTitle(Q(title));
    progress_->setText(Q(text));
    progress_->show();
    // Draws the new text at once, even if the caller keeps the thread busy. Unlike the please-wait
    // box, this handles user input too, so other handlers may run before the call returns.
    QApplication::processEvents();
}

void QtCrashUi::ShowMessage(const std::string& title, const std::string& text) {
    // Modal: the call returns once the user has closed the message.
    QMessageBox::warning(nullptr, Q(title), Q(text));
}

}  // namespace corvane::crash
