#include "crash/report_sender.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include "platform/system/private_files.h"

namespace corvane::crash {
namespace {

constexpr const char* kMailFolderPrefix = "mail-";

}  // namespace

std::vector<ReportAttachment> OutgoingReport::Files() const {
    std::vector<ReportAttachment> files;
    files.push_back({reportFileName, "text/plain; charset=utf-8", QByteArray::fromStdString(reportText)});
    files.insert(files.end(), attachments.begin(), attachments.end());
    if (!screenshotPng.isEmpty()) files.push_back({screenshotFileName, "image/png", screenshotPng});
    return files;
}

DesktopReportSender::DesktopReportSender(std::string uploadUrl, std::string mailAddress,
                                         std::string attachmentFolder)
    : uploadUrl_(std::move(uploadUrl)),
      mailAddress_(std::move(mailAddress)),
      attachmentFolder_(std::move(attachmentFolder)) {
    if (!attachmentFolder_.empty()) platform::RemoveLeftoverFolders(attachmentFolder_, kMailFolderPrefix);
}

DesktopReportSender::~DesktopReportSender() {
    for (const auto& folder : mailFolders_) folder->KeepOnDisk();
}

void DesktopReportSender::StartSend(const OutgoingReport& report, Progress progress, Done done) {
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
    auto state = std::make_shared<State>();
    StartSend(report, {}, [state](SendOutcome outcome) {
        state->sent = outcome != SendOutcome::NotSent;
        state->finished = true;
        state->loop.quit();
    });
    if (!state->finished) state->loop.exec();
    return state->finished && state->sent;
}

bool DesktopReportSender::StartUpload(const OutgoingReport& report, const Progress& progress, const Done& done) {
    if (uploadUrl_.empty()) return false;
    const QUrl url(QString::fromStdString(uploadUrl_));
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;

    progress(SendStep::Connecting);
    auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart subject;
    subject.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"subject\""));
    subject.setBody(QByteArray::fromStdString(report.subject));
    parts->append(subject);
    for (const ReportAttachment& file : report.Files()) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(file.contentType));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                           .arg(QString::fromStdString(file.fileName)));
        part.setBody(file.data);
        parts->append(part);
    }

    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = network_->post(request, parts);
    parts->setParent(reply);
    auto told = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [progress, told](qint64 sent, qint64) {
        if (sent > 0 && !*told) {
            *told = true;
            progress(SendStep::SendingAttachments);
        }
    });
    // The report is copied: the caller's may be gone when the upload fails.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, report, progress, done] {
        // Only a success the endpoint states is a report that arrived.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool uploaded = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        reply->deleteLater();
        if (uploaded) {
            done(SendOutcome::Uploaded);
        } else {
            done(Mail(report, progress) ? SendOutcome::HandedToMailProgram : SendOutcome::NotSent);
        }
    });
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
            if (folder->WriteNewFile(file.fileName, {bytes, static_cast<std::size_t>(file.data.size())})) {
                attachments << QDir::toNativeSeparators(QString::fromStdString(folder->Path() + file.fileName));
            }
        }
        mailFolders_.push_back(std::move(folder));
    }
    if (!attachments.isEmpty()) body += QStringLiteral("\n\n") + attachments.join(QLatin1Char('\n'));

    QUrl url(QStringLiteral("mailto:") + QString::fromStdString(mailAddress_));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromStdString(report.subject));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    return QDesktopServices::openUrl(url);
}

}  // namespace corvane::crash
