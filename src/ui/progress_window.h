// TProgresso: the small stay-on-top window that shows a long operation's
// message, a bar and, where the operation can be cancelled, a Cancel button.
// Never modal: the caller keeps working, processing events, and polls it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "discovery/ports.h"
#include "lang/language.h"

namespace Ui {
class Progresso;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::ui {

class TProgresso final : public QWidget, public discovery::ProgressView {
    Q_OBJECT

public:
    explicit TProgresso(app::TdmGlobal& dm, QWidget* owner = nullptr);
    ~TProgresso() override;

    // ProgressView
    void SetLabelNumber(int number) override;
    void SetCancelVisible(bool visible) override;
    void SetInfinite(bool infinite) override;
    void SetText(const std::string& text) override;
    void ShowNonModal() override;
    bool IsCancelled() override { return cancelled_; }
    void Finish() override;

    // Raised once when the window is cancelled.
    std::function<void(TProgresso&)> OnCancel;

    std::string Text() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLanguage();
    void ArrangeControls();
    void btnCancelClick();
    int ScreenPpi() const;

    app::TdmGlobal& dm_;
    std::unique_ptr<Ui::Progresso> form_;
    lang::Language translations_;
    int languageApplied_ = 0;
    bool finishedByProgram_ = false;
    bool cancelled_ = false;
    bool cancelVisible_ = false;
    bool infinite_ = false;
    int labelNumber_ = 1;
    int designWidth_ = 0;
};

}  // namespace corvane::ui
