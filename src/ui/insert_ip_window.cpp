#include "ui/insert_ip_window.h"

#include "app/data_module.h"
#include "app/title_bar.h"
#include "lang/tables/tables.h"
#include "lang/translate_form.h"
#include "ui_insert_ip_window.h"

namespace corvane::ui {

TInsertIP::TInsertIP(app::TdmGlobal& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      form_(std::make_unique<Ui::InsertIP>()),
      translations_(lang::InsertIpWindowTexts(), dm.LanguageNumber()) {
    form_->setupUi(this);
    app::SetBorderIcons(*this, app::kSystemMenu);  // the skinned caption's one button
    dm.ScaleForm(*this);
    lang::TranslateForm(translations_, *this);
    setWindowTitle(QString::fromStdString(translations_.GetText("FRM_CAPTION")));

    // The prompt is shown whole, on one line: where a language's text is
    // wider than the form's label, the label, the panel and the window grow
    // by the difference.
    QLabel* label = form_->Label;
    const int extra = label->sizeHint().width() - label->width();
    if (extra > 0) {
        label->resize(label->width() + extra, label->height());
        form_->Panel->resize(form_->Panel->width() + extra, form_->Panel->height());
        resize(width() + extra, height());
    }
    setFixedSize(size());

    QFrame* panel = form_->Panel;
    panel->move(width() / 2 - panel->width() / 2, height() / 2 - panel->height() / 2);
    const int w = panel->width();
    form_->Button->move(w / 2 - form_->Button->width() - 5, form_->Button->y());
    form_->Button1->move(w / 2 + 5, form_->Button1->y());
    form_->Label->move(w / 2 - form_->Label->width() / 2, form_->Label->y());
    form_->Edit->move(w / 2 - form_->Edit->width() / 2, form_->Edit->y());

    connect(form_->Button, &QPushButton::clicked, this, &QDialog::accept);
    connect(form_->Button1, &QPushButton::clicked, this, &QDialog::reject);
}

TInsertIP::~TInsertIP() = default;

std::string TInsertIP::GetIpText() const { return form_->Edit->text().toStdString(); }

}  // namespace corvane::ui
