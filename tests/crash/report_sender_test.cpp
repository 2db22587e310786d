// Sending a bug report from the desktop: the files handed to the mail
// program, attacked by another local user, and the upload's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report_sender.h"
#include "support/file_text.h"
#include "support/other_user.h"

namespace corvane::crash {
namespace {

namespace fs = std::filesystem;
const std::string kUploadModule = CORVANE_TEST_UPLOAD_MODULE;  // the build's corvane-report-upload
using corvane::testing::AsOtherUser;
using corvane::testing::ReadFile;
using corvane::testing::SharedFolder;

// Creates the application at the first call and returns the same one after that, since Qt allows
// one per process. The arguments are static because QApplication keeps using argc and argv after
// its constructor returns.
QApplication& App() {
    static int argc = 1;
    static char name[] = "corvane-sender-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);  // never destroyed: Qt's statics may be gone at exit
    return *app;
}

// Where the mails go: the desktop's handler of mailto links, replaced.
class MailCatcher : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by its name, so Open has to stay a slot with exactly this name; a
    // rename would still compile but catch no mail.
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    // The handler is registered for the whole process, so it is taken off with the object, and the
    // next test registers its own catcher.
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    std::vector<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// Gives the same contents at every call, which lets a test send one copy and take the expected
// file contents from another.
OutgoingReport Report() {
    OutgoingReport report;
    report.subject = "Bug report";
    report.body = "Please find the bug report attached";
    report.reportFileName = "bugreport.txt";
    report.reportText = "contact name          : Ana\ncontact email         : ana@example.org\n";
    report.attachments.push_back({"bugreport-file.txt", "text/plain; charset=utf-8", "every report so far"});
    report.screenshotFileName = "screenshot.png";
    // The size counts the byte \x89 and the 21 characters after it, without the closing null. The
    // escape ends before the P, which is no hexadecimal digit.
    report.screenshotPng = QByteArray("\x89PNG the whole desktop", 22);
    return report;
}

// The mail's files: private to the user, in a folder of their own, never
// written through what another user planted, and removed at the next start
// (not at the end of the run: the mail program may still need them).
TEST(DesktopReportSenderTest, TheMailsFilesArePrivateAndGoAtTheNextStart) {
    App();
    SharedFolder errorLog;
    const fs::path victim = errorLog.path / "victim.txt";
    std::ofstream(victim) << "the victim's own file";
    // What another user plants: a link where the report was written, and a
    // file of their own, writable by the victim, where the screenshot was.
    ASSERT_EQ(AsOtherUser([&] {
                  // The lambda reports by its return value: an empty string when the link was
                  // made, otherwise the error's message, which then shows in the failed assertion.
                  std::error_code ec;
                  fs::create_symlink(victim, errorLog.path / "bugreport.txt", ec);
                  if (ec) return ec.message();
                  std::ofstream(errorLog.path / "screenshot.png");
                  // All permissions less the three execute bits is 0666, so the victim could write
                  // into this file although another user owns it.
                  fs::permissions(errorLog.path / "screenshot.png", fs::perms::all & ~fs::perms::owner_exec &
                                                                        ~fs::perms::group_exec & ~fs::perms::others_exec);
                  return std::string();
              }),
              "");

    MailCatcher mail;
    fs::path mailFolder;
    {
        // The folder ends in a slash here and has none for the two senders below; all three must
        // mean the same place. The block ends this sender's life before the last one is made, as
        // the end of a run would.
        DesktopReportSender sender("", "bugreport@brenmoor.example", errorLog.path.string() + "/", kUploadModule);
        ASSERT_TRUE(sender.Send(Report()));
        ASSERT_EQ(mail.opened.size(), 1u);
        EXPECT_EQ(mail.opened[0].scheme(), "mailto");
        EXPECT_EQ(mail.opened[0].path(), "bugreport@brenmoor.example");
        // The mail's body carries the text and then one file path per line. Decoding fully turns
        // the escaped line breaks and path characters back, and skipping empty parts keeps blank
        // lines out of the count.
        const QStringList lines =
            QUrlQuery(mail.opened[0]).queryItemValue("body", QUrl::FullyDecoded).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4);  // the body, then the three files
        EXPECT_EQ(lines[0], "Please find the bug report attached");
        const std::string expected[] = {Report().reportText, "every report so far", Report().screenshotPng.toStdString()};
        for (int i = 0; i < 3; ++i) {
            const fs::path file = lines[i + 1].toStdString();
            mailFolder = file.parent_path();
            EXPECT_EQ(mailFolder.parent_path(), errorLog.path);
            EXPECT_EQ(mailFolder.filename().string().rfind("mail-", 0), 0u);
            EXPECT_EQ(ReadFile(file), expected[i]);
            struct stat info{};
            // lstat does not follow links, so a link in place of the file fails the regular-file
            // check. The mask 07777 also takes in the set-id and sticky bits, so the mode must be
            // exactly 0600.
            ASSERT_EQ(::lstat(file.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(AsOtherUser([&] { return std::ifstream(file) ? std::string("read") : std::string(); }), "");
        }
        struct stat info{};
        ASSERT_EQ(::lstat(mailFolder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(ReadFile(victim), "the victim's own file");
        EXPECT_EQ(ReadFile(errorLog.path / "screenshot.png"), "") << "the other user received nothing";

        // Constructing a sender is what clears out old mail folders. The first sender is still
        // alive here, so its folder must survive this.
        DesktopReportSender meanwhile("", "", errorLog.path.string(), kUploadModule);  // another copy of the program starts
        EXPECT_TRUE(fs::exists(mailFolder)) << "in use: left alone";
    }
    EXPECT_TRUE(fs::exists(mailFolder)) << "kept for the mail program";
    // The same constructor call as before, but now the folder's sender is gone, so the folder is
    // removed without anything being sent.
    DesktopReportSender nextStart("", "", errorLog.path.string(), kUploadModule);
    EXPECT_FALSE(fs::exists(mailFolder));
}

// A certificate authority of the test's own, and what it signs.
class Authority {
public:
    // A null issuer makes the certificate self-signed. Sign cannot be given this object as issuer,
    // since certificate_ is only being built from its result.
    explicit Authority(const char* name) : key_(NewKey()), certificate_(Sign(name, key_.get(), nullptr, true)) {}

    QSslCertificate Certificate() const { return ToQt(certificate_.get()); }
    // A server certificate for 127.0.0.1 and its key.
    std::pair<QSslCertificate, QSslKey> Server() const {
        EvpKey key(NewKey());
        X509Pointer certificate = Sign("127.0.0.1", key.get(), this, false);
        BIO* out = BIO_new(BIO_s_mem());
        // OpenSSL and Qt share no key type, so the key crosses over as PEM text. Without a cipher
        // it is written unencrypted, and Qt needs no pass phrase to read it.
        PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // The data pointer leads into the BIO's own buffer. QByteArray copies the bytes, so the
        // BIO may be freed only after the Qt object is built.
        const long length = BIO_get_mem_data(out, &data);
        // The algorithm has to agree with NewKey, which makes elliptic-curve keys; with another
        // one the Qt key would be null.
        QSslKey qtKey(QByteArray(data, static_cast<int>(length)), QSsl::Ec);
        BIO_free(out);
        return {ToQt(certificate.get()), qtKey};
    }

private:
    using EvpKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

    static EvpKey NewKey() { return EvpKey(EVP_EC_gen("P-256"), EVP_PKEY_free); }

    static QSslCertificate ToQt(X509* certificate) {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, certificate);
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        QSslCertificate qt(QByteArray(data, static_cast<int>(length)));
        BIO_free(out);
        return qt;
    }

    // Builds one extension from OpenSSL's configuration syntax and appends it (position -1).
    // X509_add_ext stores a copy, so the one made here is still ours to free.
    static void Extension(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    // Makes a certificate for `key`, signed by `issuer`, or by `key` itself when there is none.
    // `authority` chooses between the extensions of a signing certificate and those of a server.
    X509Pointer Sign(const char* name, EVP_PKEY* key, const Authority* issuer, bool authority) const {
        X509Pointer certificate(X509_new(), X509_free);
        X509* c = certificate.get();
        // Versions count from zero, so 2 means X.509 version 3, the one that may carry extensions.
        X509_set_version(c, 2);
        // One counter serves every authority in the process, so no two certificates of one issuer
        // share a serial number.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        // Valid from an hour ago until a day ahead, so the handshake does not depend on the exact
        // second at which the certificate was made.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600 * 24);
        X509_set_pubkey(c, key);
        X509_NAME* subject = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        // Without an issuer this is the certificate itself, whose subject is then copied as the
        // issuer's name: the subject must already be filled in.
        X509* issuerCertificate = issuer != nullptr ? issuer->certificate_.get() : c;
        X509_set_issuer_name(c, X509_get_subject_name(issuerCertificate));
        if (authority) {
            Extension(c, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
            Extension(c, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            Extension(c, issuerCertificate, NID_basic_constraints, "CA:FALSE");
            // The client connects by address, and an address is matched against an IP entry here,
            // not against a DNS name.
            Extension(c, issuerCertificate, NID_subject_alt_name, "IP:127.0.0.1");
            Extension(c, issuerCertificate, NID_ext_key_usage, "serverAuth");
        }
        // Signing comes last because the signature covers every field and extension set above; a
        // later change would make it invalid.
        X509_sign(c, issuer != nullptr ? issuer->key_.get() : key, EVP_sha256());
        return certificate;
    }

    // Declared before certificate_ because members are initialised in this order and the
    // certificate is signed with this key.
    EvpKey key_;
    X509Pointer certificate_;
};

// An HTTPS endpoint on loopback: reads one request and answers with
// `status` (and `location`).
class Endpoint {
public:
    Endpoint(const std::pair<QSslCertificate, QSslKey>& identity, int status, QByteArray location = {})
        : status_(status), location_(std::move(location)) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.first);
        configuration.setPrivateKey(identity.second);
        server_.setSslConfiguration(configuration);
        // No port is given, so the system picks a free one; Url() reads it back and is meaningful
        // only after this call.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, [this] { ++connections; });
        // Announced only once the handshake has succeeded, so a client that refuses the
        // certificate adds to `connections` but never reaches Read.
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(*socket); });
            }
        });
    }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/bugreport/upload").arg(server_.serverPort()); }

    int connections = 0;     // connections whose handshake began (it may fail)
    QByteArray request;      // the whole request received, when one was

private:
    // Called for each arriving piece: it gathers them in buffer_ and returns until the headers and
    // the announced body are complete, and only then stores the request and answers.
    void Read(QTcpSocket& socket) {
        buffer_ += socket.readAll();
        const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        const qsizetype at = buffer_.toLower().indexOf("content-length:");
        // The name with its colon is 15 characters long. For "Content-Length: 42" found at 100,
        // the line ends at 118, so 3 characters from 115 are taken and trimmed to 42. Lower-casing
        // keeps the length, so the position also fits buffer_. Without the header the body counts
        // as empty.
        const qsizetype length = at < 0 ? 0 : buffer_.mid(at + 15, buffer_.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        // The 4 is the blank line's own \r\n\r\n: with headerEnd at 200 and a body of 42 bytes,
        // the request is complete at 246.
        if (buffer_.size() < headerEnd + 4 + length) return;
        request = buffer_;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status_) + " Answer\r\nContent-Length: 0\r\nConnection: close\r\n";
        if (!location_.isEmpty()) reply += "Location: " + location_ + "\r\n";
        socket.write(reply + "\r\n");
        // Closes only after the waiting bytes are written, so the reply still goes out whole.
        socket.disconnectFromHost();
    }

    QSslServer server_;
    int status_;
    QByteArray location_;
    QByteArray buffer_;
};

// Turns the sender's callback into a plain return value by running an event loop until the outcome
// arrives. The endpoint lives in the same thread and answers from that loop too.
SendOutcome SendAndWait(DesktopReportSender& sender, const OutgoingReport& report) {
    QEventLoop loop;
    std::optional<SendOutcome> outcome;
    sender.StartSend(report, {}, [&](SendOutcome o) {
        outcome = o;
        loop.quit();
    });
    // The callback may already have run inside StartSend. Its quit would then have had no effect
    // on a loop not yet started, and exec would wait for the whole guard time.
    if (!outcome) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // a guard against a hang, not a measure
        loop.exec();
    }
    // After a timeout this gives NotSent, which no case expects, so a hang shows as a failed
    // comparison.
    return outcome.value_or(SendOutcome::NotSent);
}

// The upload goes only to an endpoint whose certificate the system trusts,
// follows no redirect to plain HTTP, and counts as done only when the
// endpoint answers with success; otherwise the report goes to the mail
// program.
TEST(DesktopReportSenderTest, TheUploadIsDoneOnlyWhenATrustedEndpointConfirmsIt) {
    App();
    const Authority trusted("Corvane test authority");
    const Authority rogue("Somebody else");
    // The default configuration belongs to the whole process, so it is kept here and put back at
    // the end for the tests that follow.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withTest = system;
    // Only this authority is added; a certificate signed by `rogue` leads to no known root and
    // must fail the handshake.
    withTest.addCaCertificate(trusted.Certificate());
    QSslConfiguration::setDefaultConfiguration(withTest);

    QTcpServer plain;  // where a redirect to plain HTTP would lead
    plain.listen(QHostAddress::LocalHost);
    int plainConnections = 0;
    QObject::connect(&plain, &QTcpServer::newConnection, [&] { ++plainConnections; });
    const QByteArray toPlain = "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/bugreport/upload";

    const struct {
        const char* name;
        // A reference, since an Authority holds unique pointers and cannot be copied; both
        // authorities outlive the table.
        const Authority& signer;
        int status;
        QByteArray location;
        SendOutcome outcome;
        bool requestArrives;
    } cases[] = {
        {"confirmed", trusted, 200, {}, SendOutcome::Uploaded, true},
        {"the endpoint fails", trusted, 500, {}, SendOutcome::HandedToMailProgram, true},
        {"an answer that is no success", trusted, 304, {}, SendOutcome::HandedToMailProgram, true},
        {"redirected to plain HTTP", trusted, 302, toPlain, SendOutcome::HandedToMailProgram, true},
        {"an untrusted certificate", rogue, 200, {}, SendOutcome::HandedToMailProgram, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder errorLog;
        MailCatcher mail;
        // A new endpoint, catcher and folder for each case, so connections and mails are counted
        // from zero.
        Endpoint endpoint(c.signer.Server(), c.status, c.location);
        DesktopReportSender sender(endpoint.Url().toStdString(), "bugreport@brenmoor.example", errorLog.path.string(),
                                   kUploadModule);
        EXPECT_EQ(SendAndWait(sender, Report()), c.outcome);
        // Holds for the unknown certificate as well: the client did reach the endpoint, so it was
        // the handshake that stopped the request, not a failed connection.
        EXPECT_GE(endpoint.connections, 1);
        EXPECT_EQ(!endpoint.request.isEmpty(), c.requestArrives);
        if (c.requestArrives) {
            EXPECT_TRUE(endpoint.request.startsWith("POST /bugreport/upload HTTP/1.1\r\n"));
            EXPECT_TRUE(endpoint.request.contains("filename=\"bugreport.txt\""));
            EXPECT_TRUE(endpoint.request.contains("filename=\"screenshot.png\""));
        }
        // Exactly one of the two ways is taken: a confirmed upload opens no mail, and any other
        // outcome here opens one.
        EXPECT_EQ(mail.opened.size(), c.outcome == SendOutcome::Uploaded ? 0u : 1u);
    }
    // Checked once after the loop, as the plain server stays the same for all cases; one followed
    // redirect would show here.
    EXPECT_EQ(plainConnections, 0);
    QSslConfiguration::setDefaultConfiguration(system);
}

// The upload's code is a module loaded when a report is first uploaded. A
// module that is missing, or that another user could have written, is not
// loaded: the report goes to the mail program and nothing is sent, although
// the endpoint would have confirmed it.
TEST(DesktopReportSenderTest, AnUploadModuleThatIsMissingOrOpenToOthersIsNotLoaded) {
    App();
    const Authority trusted("Corvane test authority");
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withTest = system;
    withTest.addCaCertificate(trusted.Certificate());
    QSslConfiguration::setDefaultConfiguration(withTest);

    SharedFolder modules;
    const std::string openToOthers = (modules.path / "corvane-report-upload.so").string();
    fs::copy_file(kUploadModule, openToOthers);
    // The file is a copy of the working module with mode 0666, so its place and permissions, not
    // its code, set it apart from the first case.
    fs::permissions(openToOthers, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    const struct {
        const char* name;
        std::string module;
        SendOutcome outcome;
    } cases[] = {
        {"the build's module", kUploadModule, SendOutcome::Uploaded},
        {"no module", (modules.path / "missing.so").string(), SendOutcome::HandedToMailProgram},
        {"a module others can write", openToOthers, SendOutcome::HandedToMailProgram},
    };
    // The first case shows that this endpoint and certificate do accept an upload, so in the other
    // two it is the module that makes the difference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder errorLog;
        MailCatcher mail;
        Endpoint endpoint(trusted.Server(), 200);
        DesktopReportSender sender(endpoint.Url().toStdString(), "bugreport@brenmoor.example", errorLog.path.string(),
                                   c.module);
        EXPECT_EQ(SendAndWait(sender, Report()), c.outcome);
        // An equality, not just a lower bound: without the module not even a handshake may begin.
        EXPECT_EQ(endpoint.connections >= 1, c.outcome == SendOutcome::Uploaded);
        EXPECT_EQ(mail.opened.size(), c.outcome == SendOutcome::Uploaded ? 0u : 1u);
    }
    QSslConfiguration::setDefaultConfiguration(system);
}

}  // namespace
}  // namespace corvane::crash

#include "report_sender_test.moc"
