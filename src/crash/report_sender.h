// Sending a bug report: through the desktop's mail handler, or uploaded to
// the maker's bug-report endpoint over HTTPS. Nothing is sent unless the user
// asks for it in the exception box.
#pragma once

#include <QByteArray>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace corvane::platform {
class PrivateFolder;
}

namespace corvane::crash {

struct ReportAttachment {
    std::string fileName;
    std::string contentType;
    QByteArray data;
};

struct OutgoingReport {
    std::string subject;
    std::string body;
    std::string reportFileName;  // "bugreport.txt"
    std::string reportText;
    // Further files between the report and the screenshot (the whole
    // bug-report file).
    std::vector<ReportAttachment> attachments;
    std::string screenshotFileName;  // "screenshot.png"
    QByteArray screenshotPng;        // empty: no screenshot attached

    // Every file that goes with the report: the report, the further files,
    // then the screenshot when there is one.
    std::vector<ReportAttachment> Files() const;
};

// How a send goes, for the progress box.
enum class SendStep {
    Connecting,          // connecting to the upload endpoint
    SendingAttachments,  // the files are being uploaded
    SendingMail,         // the mail is handed to the desktop's mail program
};

// Where a report went. Only an upload that the endpoint confirmed is known to
// have arrived; a mail handed to the mail program may never be sent.
enum class SendOutcome {
    NotSent,
    Uploaded,             // the endpoint answered the upload with success (2xx)
    HandedToMailProgram,  // the mail program was opened with the mail
};

class BugReportSender {
public:
    using Progress = std::function<void(SendStep)>;
    using Done = std::function<void(SendOutcome)>;

    virtual ~BugReportSender() = default;
    // Starts sending `report` and returns without waiting: the work goes on
    // in the calling thread's event loop (or on a thread of the sender's
    // own). `progress` and then `done` (exactly once, with where the report
    // went) are called on the calling thread, possibly before StartSend
    // returns.
    virtual void StartSend(const OutgoingReport& report, Progress progress, Done done) = 0;
};

// Uploads to `uploadUrl` (https only) when it is set, through the upload
// module at `uploadModule` (see crash/report_upload.h); otherwise, or when
// the module cannot be loaded or the upload fails, opens a mail to
// `mailAddress` in the desktop's mail program.
// A mailto link cannot carry attachments, so the files of the report are
// written for the user to attach, and the mail names them: each mail's files
// go into a new folder "mail-XXXXXX" inside `attachmentFolder` (the error-log
// folder) that only the user can enter, each file created exclusively and
// readable by the user only. The mail program may need them after the
// program ends: they stay until the next start, whose sender removes them.
class DesktopReportSender final : public BugReportSender {
public:
    // The folders "mail-..." that earlier runs left in `attachmentFolder`
    // are removed here.
    DesktopReportSender(std::string uploadUrl, std::string mailAddress, std::string attachmentFolder,
                        std::string uploadModule);
    ~DesktopReportSender() override;
    void StartSend(const OutgoingReport& report, Progress progress, Done done) override;
    // Sends and waits (in a local event loop) for the outcome: whether the
    // report went one way or the other.
    bool Send(const OutgoingReport& report);

private:
    bool StartUpload(const OutgoingReport& report, const Progress& progress, const Done& done);
    bool Mail(const OutgoingReport& report, const Progress& progress);

    std::string uploadUrl_;
    std::string mailAddress_;
    std::string attachmentFolder_;
    std::string uploadModule_;
    std::list<std::unique_ptr<platform::PrivateFolder>> mailFolders_;  // in use while the program runs
};

}  // namespace corvane::crash
