/*
 * Delivers a bug report by one of two routes. Send tries a form upload first when an upload
 * address is set, and a success there ends the job. A failed or skipped upload falls through to
 * the mail route, which writes the files to a folder and hands a prefilled mailto link to the
 * desktop. The upload holds its caller in a local event loop until the reply finishes or a minute
 * passes.
 */
#include "app/report_sender.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace corvane::app {

DesktopReportSender::DesktopReportSender(std::string uploadUrl, std::string mailAddress,
                                         std::string attachmentFolder)
    : uploadUrl_(std::move(uploadUrl)),
      mailAddress_(std::move(mailAddress)),
      attachmentFolder_(std::move(attachmentFolder)) {}

bool DesktopReportSender::Send(const OutgoingReport& report) {
    if (!uploadUrl_.empty() && Upload(report)) return true;
    return Mail(report);
}

bool DesktopReportSender::Upload(const OutgoingReport& report) {
    const QUrl url(QString::fromStdString(uploadUrl_));
    // Plain http and malformed addresses give false before anything is built, so Send goes on to
    // the mail.
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;

    auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto addFile = [&](const std::string& fileName, const QByteArray& data, const char* type) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(type));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                           .arg(QString::fromStdString(fileName)));
        part.setBody(data);
        parts->append(part);
    };
    QHttpPart subject;
    subject.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"subject\""));
    subject.setBody(QByteArray::fromStdString(report.subject));
    parts->append(subject);
    addFile(report.reportFileName, QByteArray::fromStdString(report.reportText), "text/plain; charset=utf-8");
    if (!report.screenshotPng.isEmpty()) addFile(report.screenshotFileName, report.screenshotPng, "image/png");

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    QNetworkReply* reply = network.post(request, parts);
    // The body must outlive the asynchronous post, so the reply takes ownership and frees it
    // together with itself.
    parts->setParent(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends at the finished signal or after 60000 ms, whichever comes first. After a
    // timeout isFinished() is still false, so ok becomes false.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    // Ends a transfer that is still running after a timeout. ok is read before this, because
    // aborting sets an error on the reply.
    reply->abort();
    reply->deleteLater();
    return ok;
}

bool DesktopReportSender::Mail(const OutgoingReport& report) {
    if (mailAddress_.empty()) return false;
    QString body = QString::fromStdString(report.body);
    const QDir folder(QString::fromStdString(attachmentFolder_));
    QStringList attachments;
    QFile reportFile(folder.filePath(QString::fromStdString(report.reportFileName)));
    // A file that can't be opened is left out of the list, and the mail still opens without it.
    if (reportFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportFile.write(QByteArray::fromStdString(report.reportText));
        attachments << QDir::toNativeSeparators(reportFile.fileName());
    }
    if (!report.screenshotPng.isEmpty()) {
        QFile shot(folder.filePath(QString::fromStdString(report.screenshotFileName)));
        if (shot.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            shot.write(report.screenshotPng);
            attachments << QDir::toNativeSeparators(shot.fileName());
        }
    }
    if (!attachments.isEmpty()) body += QStringLiteral("\n\n") + attachments.join(QLatin1Char('\n'));

    QUrl url(QStringLiteral("mailto:") + QString::fromStdString(mailAddress_));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromStdString(report.subject));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    // True means that the desktop accepted the link, not that the mail was sent.
    return QDesktopServices::openUrl(url);
}

}  // namespace corvane::app
