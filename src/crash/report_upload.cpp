// The module "corvane-report-upload": the bug report posted as a multipart
// form (the subject, then each file) to the endpoint over HTTPS; Qt's
// default redirect policy follows no redirect from HTTPS to plain HTTP.
// Loaded by the report sender.
#include "crash/report_upload.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QtGlobal>

#include <memory>

namespace {

// One network manager for the run, deleted with the application.
QNetworkAccessManager& Network() {
    static QNetworkAccessManager* network = new QNetworkAccessManager(QCoreApplication::instance());
    return *network;
}

}  // namespace

extern "C" Q_DECL_EXPORT void corvane_start_report_upload(const corvane::crash::UploadRequest* request) {
    using corvane::crash::ReportAttachment;
    auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart subject;
    subject.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"subject\""));
    subject.setBody(QByteArray::fromStdString(request->subject));
    parts->append(subject);
    for (const ReportAttachment& file : request->files) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(file.contentType));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                           .arg(QString::fromStdString(file.fileName)));
        part.setBody(file.data);
        parts->append(part);
    }

    QNetworkRequest post(QUrl(QString::fromStdString(request->url)));
    post.setTransferTimeout(60000);
    QNetworkReply* reply = Network().post(post, parts);
    parts->setParent(reply);
    auto told = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [sending = request->sending, told](qint64 sent, qint64) {
                         if (sent > 0 && !*told) {
                             *told = true;
                             if (sending) sending();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finished = request->finished] {
        // Only a success the endpoint states is a report that arrived.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool uploaded = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        reply->deleteLater();
        finished(uploaded);
    });
}
