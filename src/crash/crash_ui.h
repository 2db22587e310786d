// The crash reporter's windows: the exception box, the assistants and a
// message. Tests replace them with a scripted fake.
#pragma once

#include <QImage>
#include <QLabel>
#include <string>

#include "crash/crash_report.h"

namespace corvane::crash {

class CrashUi {
public:
    virtual ~CrashUi() = default;
    // Shows the exception box and returns what the user chose: send,
    // continue, restart or close (show is handled inside the box).
    virtual CrashAction ShowExceptionBox(const CrashException& exception, const std::string& reportText) = 0;
    // Runs the assistant's forms; writes what the user entered back into
    // `assistant`, and the screenshot as the user edited it into
    // `screenshot`. False when the user cancelled.
    virtual bool RunAssistant(CrashAssistant& assistant, QImage& screenshot) = 0;
    virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
    // The box that tells how sending goes; an empty text closes it.
    virtual void ShowProgress(const std::string& title, const std::string& text) = 0;
    // The "please wait" box while a report is being made; an empty text
    // closes it.
    virtual void ShowPleaseWait(const std::string& title, const std::string& text) = 0;
};

// The Qt windows.
class QtCrashUi final : public CrashUi {
public:
    CrashAction ShowExceptionBox(const CrashException& exception, const std::string& reportText) override;
    bool RunAssistant(CrashAssistant& assistant, QImage& screenshot) override;
    void ShowMessage(const std::string& title, const std::string& text) override;
    void ShowProgress(const std::string& title, const std::string& text) override;
    void ShowPleaseWait(const std::string& title, const std::string& text) override;
    ~QtCrashUi() override;

private:
    QLabel* progress_ = nullptr;
    QLabel* pleaseWait_ = nullptr;
};

}  // namespace corvane::crash
