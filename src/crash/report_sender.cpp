/*
 * Sends a bug report by upload where it can, and otherwise by a mail opened in the desktop's mail
 * program. StartSend tries StartUpload first; when that returns false nothing was started, and
 * Mail runs at once. An upload that started but failed falls back to Mail from its own finished
 * callback, so each path ends in one call of done. Send wraps the same path in a local event loop.
 * The loaded upload modules are shared by all senders in the process, while each sender holds the
 * mail folders it made.
 */
#include "crash/report_sender.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QUrl>
#include <QUrlQuery>

#include <QCoreApplication>
#include <map>
#include <mutex>

#include "crash/report_upload.h"
#include "platform/system/dynamic_library.h"
#include "platform/system/private_files.h"

namespace corvane::crash {
namespace {

constexpr const char* kMailFolderPrefix = "mail-";

// The upload module's function, the module loaded on first use and kept
// until the process ends (an upload's connections run its code); null when
// the module cannot be loaded (LoadDynamicLibrary refuses a file that another
// user could have written).
StartUploadFunction UploadFunction(const std::string& module) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> loaded;
    const std::lock_guard lock(mutex);
    // A path seen for the first time gets a null entry here. A failed load leaves it null, so the
    // next upload tries again, while a loaded module is reused.
    auto& library = loaded[module];
    if (!library) library = platform::LoadDynamicLibrary(module);
    return library ? reinterpret_cast<StartUploadFunction>(library->Symbol(kStartUploadSymbol)) : nullptr;
}

}  // namespace

std::vector<ReportAttachment> OutgoingReport::Files() const {
    std::vector<ReportAttachment> files;
    files.push_back({reportFileName, "text/plain; charset=utf-8", QByteArray::fromStdString(reportText)});
    files.insert(files.end(), attachments.begin(), attachments.end());
    // An empty screenshot adds no entry, so the upload and the mail both go without the file.
    if (!screenshotPng.isEmpty()) files.push_back({screenshotFileName, "image/png", screenshotPng});
    return files;
}

std::string DefaultUploadModulePath() {
    const std::string name = std::string("corvane-report-upload") + platform::DynamicLibrarySuffix();
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/";
    const std::string installed = folder + CORVANE_UPLOAD_MODULE_DIR + "/" + name;
    // The fallback path is returned without a check; if no module is there either, loading fails
    // and the report goes by mail.
    return platform::FileExists(installed) ? installed : folder + name;
}

DesktopReportSender::DesktopReportSender(std::string uploadUrl, std::string mailAddress,
                                         std::string attachmentFolder, std::string uploadModule)
    : uploadUrl_(std::move(uploadUrl)),
      mailAddress_(std::move(mailAddress)),
      attachmentFolder_(std::move(attachmentFolder)),
      uploadModule_(std::move(uploadModule)) {
    // Tests the member, since the parameter has been moved from. It runs before this sender makes
    // any mail folder of its own.
    if (!attachmentFolder_.empty()) platform::RemoveLeftoverFolders(attachmentFolder_, kMailFolderPrefix);
}

DesktopReportSender::~DesktopReportSender() {
    // Must come before the list destroys its folder objects, because the mail program may still
    // need the files.
    for (const auto& folder : mailFolders_) folder->KeepOnDisk();
}

void DesktopReportSender::StartSend(const OutgoingReport& report, Progress progress, Done done) {
    // Lets the code below call progress without testing for an empty function.
    if (!progress) progress = [](SendStep) {};
    if (StartUpload(report, progress, done)) return;
    done(Mail(report, progress) ? SendOutcome::HandedToMailProgram : SendOutcome::NotSent);
}

bool DesktopReportSender::Send(const OutgoingReport& report) {
    struct State {
        bool finished = false;
        bool sent = false;
        QEventLoop loop;
    };
    // Shared with the callback, so the state stays valid even if the loop ends early and done is
    // called after Send has returned.
    auto state = std::make_shared<State>();
    StartSend(report, {}, [state](SendOutcome outcome) {
        state->sent = outcome != SendOutcome::NotSent;
        state->finished = true;
        state->loop.quit();
    });
    // On the mail path done has already run inside StartSend. Its quit() had no running loop to
    // stop, so entering the loop now would wait with nothing left to end it.
    if (!state->finished) state->loop.exec();
    return state->finished && state->sent;
}

bool DesktopReportSender::StartUpload(const OutgoingReport& report, const Progress& progress, const Done& done) {
    if (uploadUrl_.empty()) return false;
    const QUrl url(QString::fromStdString(uploadUrl_));
    // An invalid address or another scheme is not an error here: false sends the report by mail.
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;

    const StartUploadFunction start = UploadFunction(uploadModule_);
    if (start == nullptr) return false;

    progress(SendStep::Connecting);
    // The callback copies progress, as it runs after this function and its reference parameters
    // are gone.
    UploadRequest request{uploadUrl_, report.subject, report.Files(), [progress] {
                              progress(SendStep::SendingAttachments);
                          }, nullptr};
    // The report is copied: the caller's may be gone when the upload fails.
    request.finished = [this, report, progress, done](bool uploaded) {
        if (uploaded) {
            done(SendOutcome::Uploaded);
        } else {
            done(Mail(report, progress) ? SendOutcome::HandedToMailProgram : SendOutcome::NotSent);
        }
    };
    // The request is a local object; the module copies the callbacks it needs before it returns.
    start(&request);
    return true;
}

bool DesktopReportSender::Mail(const OutgoingReport& report, const Progress& progress) {
    if (mailAddress_.empty()) return false;
    progress(SendStep::SendingMail);
    QString body = QString::fromStdString(report.body);
    QStringList attachments;
    auto folder = attachmentFolder_.empty() ? nullptr : platform::PrivateFolder::Create(attachmentFolder_, kMailFolderPrefix);
    if (folder) {
        for (const ReportAttachment& file : report.Files()) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data.constData());
            // A file that could not be written is left out of the list, so the mail names only
            // files that exist; the others still go.
            if (folder->WriteNewFile(file.fileName, {bytes, static_cast<std::size_t>(file.data.size())})) {
                attachments << QDir::toNativeSeparators(QString::fromStdString(folder->Path() + file.fileName));
            }
        }
        // Kept even when no file was written, so the folder object lives as long as the sender.
        mailFolders_.push_back(std::move(folder));
    }
    if (!attachments.isEmpty()) body += QStringLiteral("\n\n") + attachments.join(QLatin1Char('\n'));

    QUrl url(QStringLiteral("mailto:") + QString::fromStdString(mailAddress_));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromStdString(report.subject));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    // True means only that the desktop accepted the link, not that the mail was sent.
    return QDesktopServices::openUrl(url);
}

}  // namespace corvane::crash
