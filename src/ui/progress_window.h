// TProgresso: the small stay-on-top window that shows a long operation's
// message, a bar and, where the operation can be cancelled, a Cancel button.
// Never modal: the caller keeps working, processing events, and polls it.
// It shows without taking the keyboard from the window the user works in
// (Esc there reaches Cancel through that window), and its size is its
// contents' alone.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "lang/language.h"
#include "ports/progress_view.h"

namespace Ui {
class Progresso;
}

namespace corvane::app {
class TdmGlobal;
}

namespace corvane::ui {

class TProgresso final : public QWidget, public ports::ProgressView {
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
    bool Cancel() override;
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

// The program's progress window, made the first time an operation shows
// progress rather than at start (most runs of the program never show it
// before the main window is up). Once made it stays for the run, above its
// owner, and goes with it.
class ProgressWindowOnDemand final : public ports::ProgressView {
public:
    explicit ProgressWindowOnDemand(app::TdmGlobal& dm) : dm_(dm) {}
    ~ProgressWindowOnDemand() override;
    ProgressWindowOnDemand(const ProgressWindowOnDemand&) = delete;
    ProgressWindowOnDemand& operator=(const ProgressWindowOnDemand&) = delete;

    // The window it stays above (the main window); set before it is made.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    // The window, when an operation has made it.
    TProgresso* Made() const { return window_.data(); }

    void SetLabelNumber(int number) override { Window().SetLabelNumber(number); }
    void SetCancelVisible(bool visible) override { Window().SetCancelVisible(visible); }
    void SetInfinite(bool infinite) override { Window().SetInfinite(infinite); }
    void SetText(const std::string& text) override { Window().SetText(text); }
    void ShowNonModal() override { Window().ShowNonModal(); }
    bool IsCancelled() override { return window_ && window_->IsCancelled(); }
    bool Cancel() override { return window_ && window_->Cancel(); }
    void Finish() override {
        if (window_) window_->Finish();
    }

private:
    TProgresso& Window();

    app::TdmGlobal& dm_;
    QWidget* owner_ = nullptr;
    QPointer<TProgresso> window_;  // null again once its owner has deleted it
};

}  // namespace corvane::ui
