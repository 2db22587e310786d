#include "ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "app/data_module.h"
#include "app/title_bar.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "ui_progress_window.h"

namespace corvane::ui {
namespace {

// The form's message font, "MS Sans Serif" 15 pixels high; where the
// platform lacks it, the nearest sans-serif font it has: its TrueType
// successor, then fonts of the same build (Tahoma, Arial and fonts of
// Arial's widths), then the platform's own sans-serif font.
QFont MessageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(15);
    return font;
}

}  // namespace

TProgresso::TProgresso(app::TdmGlobal& dm, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      dm_(dm),
      form_(std::make_unique<Ui::Progresso>()),
      translations_(lang::ProgressWindowTexts(), dm.LanguageNumber()) {
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kNoBorderIcons);
    // Shown, it leaves the keyboard where it is: the user's keys keep
    // reaching the window they work in, which hands Esc on to Cancel.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The user cannot resize it: it is as large as its contents need (set
    // again at each change of them).
    setFixedSize(size());
    form_->Label1->setFont(MessageFont());
    form_->BarInfinite->setGeometry(form_->BarProgress->geometry());
    designWidth_ = width();
    ApplyLanguage();
    form_->btnCancel->move(width() / 2 - form_->btnCancel->width() / 2, form_->btnCancel->y());
    connect(form_->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TProgresso::~TProgresso() = default;

std::string TProgresso::Text() const { return form_->Label1->text().toStdString(); }

int TProgresso::ScreenPpi() const {
    const QScreen* s = screen();
    return s ? static_cast<int>(s->logicalDotsPerInch()) : 96;
}

void TProgresso::ApplyLanguage() {
    if (dm_.LanguageNumber() == languageApplied_) return;
    languageApplied_ = dm_.LanguageNumber();
    translations_.SelectLanguage(languageApplied_);
    lang::TranslateForm(translations_, *this);
}

void TProgresso::SetLabelNumber(int number) {
    if (number == labelNumber_) return;
    labelNumber_ = number;
    if (number == -1) return;
    form_->Label1->setText(QString::fromStdString(translations_.GetText("Label" + std::to_string(number))));
    ArrangeControls();
}

void TProgresso::SetText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (form_->Label1->text() == shown) return;
    form_->Label1->setText(shown);
    ArrangeControls();
}

void TProgresso::SetCancelVisible(bool visible) {
    if (visible == cancelVisible_) return;
    cancelVisible_ = visible;
    form_->btnCancel->setVisible(visible);
    form_->btnCancel->setEnabled(visible);
    setFixedSize(width(), (visible ? 145 : 100) * ScreenPpi() / 96);
    ArrangeControls();
}

void TProgresso::SetInfinite(bool infinite) {
    if (infinite == infinite_) return;
    infinite_ = infinite;
    form_->BarProgress->setVisible(!infinite);
    form_->BarInfinite->setVisible(infinite);  // a busy bar animates while shown
}

void TProgresso::ArrangeControls() {
    QLabel* label = form_->Label1;
    label->adjustSize();
    setFixedSize(std::max(designWidth_, label->width() + 20), height());
    const int w = width();
    for (QWidget* control : {static_cast<QWidget*>(label), static_cast<QWidget*>(form_->btnCancel),
                             static_cast<QWidget*>(form_->BarProgress), static_cast<QWidget*>(form_->BarInfinite)}) {
        control->move(w / 2 - control->width() / 2, control->y());
    }
    QProgressBar* bar = form_->BarProgress;
    bar->move(bar->x(), label->y() + label->height() + 15);
    form_->BarInfinite->move(form_->BarInfinite->x(), bar->y());
    QPushButton* cancel = form_->btnCancel;
    cancel->move(cancel->x(), bar->y() + bar->height() + 20);
    const QWidget* last = cancelVisible_ ? static_cast<QWidget*>(cancel) : static_cast<QWidget*>(bar);
    setFixedSize(width(), last->y() + last->height() + 20);
}

void TProgresso::ShowNonModal() {
    ApplyLanguage();
    // A new operation: a later close by the user is a cancel again.
    finishedByProgram_ = false;
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    // Painted before the caller goes on with its work.
    QCoreApplication::processEvents();
}

void TProgresso::showEvent(QShowEvent* event) {
    cancelled_ = false;
    ArrangeControls();
    QWidget::showEvent(event);
}

void TProgresso::Finish() {
    finishedByProgram_ = true;
    // Where the platform made it active all the same, the window it stays
    // above takes the keyboard back: closed, it would otherwise leave the
    // program without an active window, and the user's keys would reach
    // nothing until a click.
    QWidget* owner =
        QApplication::activeWindow() == this && parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    close();
    if (owner != nullptr && owner->isVisible()) owner->activateWindow();
}

bool TProgresso::Cancel() {
    if (!isVisible() || !cancelVisible_) return false;
    btnCancelClick();
    return true;
}

// Cancel: marks the operation under way as cancelled.
void TProgresso::btnCancelClick() {
    const bool notify = OnCancel && !cancelled_;
    cancelled_ = true;
    if (notify) OnCancel(*this);
}

void TProgresso::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancelClick();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TProgresso::closeEvent(QCloseEvent* event) {
    const bool notify = OnCancel && !cancelled_ && !finishedByProgram_;
    if (!finishedByProgram_) cancelled_ = true;
    if (notify) OnCancel(*this);
    event->accept();
}

ProgressWindowOnDemand::~ProgressWindowOnDemand() {
    // Deleted here unless its owner has already deleted it with itself.
    delete window_.data();
}

TProgresso& ProgressWindowOnDemand::Window() {
    if (!window_) {
        window_ = new TProgresso(dm_);
        if (owner_ != nullptr) window_->setParent(owner_, window_->windowFlags());  // stays above its owner
    }
    return *window_;
}

}  // namespace corvane::ui
