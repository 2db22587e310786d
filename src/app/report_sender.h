// Sending a bug report: through the desktop's mail handler, or uploaded to
// the maker's bug-report endpoint over HTTPS. Nothing is sent unless the user
// asks for it in the exception box.
#pragma once

#include <QByteArray>
#include <string>

namespace corvane::app {

struct OutgoingReport {
    std::string subject;
    std::string body;
    std::string reportFileName;  // "bugreport.txt"
    std::string reportText;
    std::string screenshotFileName;  // "screenshot.png"
    QByteArray screenshotPng;        // empty: no screenshot attached
};

class BugReportSender {
public:
    virtual ~BugReportSender() = default;
    // False when the report could not be sent.
    virtual bool Send(const OutgoingReport& report) = 0;
};

// Uploads to `uploadUrl` (https only) when it is set; otherwise, or when the
// upload fails, opens a mail to `mailAddress` in the desktop's mail program.
// A mailto link cannot carry attachments, so the report and the screenshot
// are written next to each other in `attachmentFolder` and the mail names
// them for the user to attach.
class DesktopReportSender final : public BugReportSender {
public:
    DesktopReportSender(std::string uploadUrl, std::string mailAddress, std::string attachmentFolder);
    bool Send(const OutgoingReport& report) override;

private:
    bool Upload(const OutgoingReport& report);
    bool Mail(const OutgoingReport& report);

    std::string uploadUrl_;
    std::string mailAddress_;
    std::string attachmentFolder_;
};

}  // namespace corvane::app
