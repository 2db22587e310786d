// Sending a bug report from the desktop: the files handed to the mail
// program, attacked by another local user, and the upload's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report_sender.h"
#include "support/other_user.h"

namespace corvane::crash {
namespace {

namespace fs = std::filesystem;
using corvane::testing::AsOtherUser;
using corvane::testing::kOtherUser;

QApplication& App() {
    static int argc = 1;
    static char name[] = "corvane-sender-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);  // never destroyed: Qt's statics may be gone at exit
    return *app;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the mails go: the desktop's handler of mailto links, replaced.
class MailCatcher : public QObject {
    Q_OBJECT

public:
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    std::vector<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// A folder everybody may write into (the sticky bit set), as the shared
// temporary folder that bug reports once went to.
struct SharedFolder {
    SharedFolder() {
        std::string pattern = (fs::temp_directory_path() / "corvane-test-mail-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::permissions(path, fs::perms::all | fs::perms::sticky_bit);
    }
    ~SharedFolder() { fs::remove_all(path); }
    fs::path path;
};

OutgoingReport Report() {
    OutgoingReport report;
    report.subject = "Bug report";
    report.body = "Please find the bug report attached";
    report.reportFileName = "bugreport.txt";
    report.reportText = "contact name          : Ana\ncontact email         : ana@example.org\n";
    report.attachments.push_back({"bugreport-file.txt", "text/plain; charset=utf-8", "every report so far"});
    report.screenshotFileName = "screenshot.png";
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
                  std::error_code ec;
                  fs::create_symlink(victim, errorLog.path / "bugreport.txt", ec);
                  if (ec) return ec.message();
                  std::ofstream(errorLog.path / "screenshot.png");
                  fs::permissions(errorLog.path / "screenshot.png", fs::perms::all & ~fs::perms::owner_exec &
                                                                        ~fs::perms::group_exec & ~fs::perms::others_exec);
                  return std::string();
              }),
              "");

    MailCatcher mail;
    fs::path mailFolder;
    {
        DesktopReportSender sender("", "bugreport@brenmoor.example", errorLog.path.string() + "/");
        ASSERT_TRUE(sender.Send(Report()));
        ASSERT_EQ(mail.opened.size(), 1u);
        EXPECT_EQ(mail.opened[0].scheme(), "mailto");
        EXPECT_EQ(mail.opened[0].path(), "bugreport@brenmoor.example");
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

        DesktopReportSender meanwhile("", "", errorLog.path.string());  // another copy of the program starts
        EXPECT_TRUE(fs::exists(mailFolder)) << "in use: left alone";
    }
    EXPECT_TRUE(fs::exists(mailFolder)) << "kept for the mail program";
    DesktopReportSender nextStart("", "", errorLog.path.string());
    EXPECT_FALSE(fs::exists(mailFolder));
}

}  // namespace
}  // namespace corvane::crash

#include "report_sender_test.moc"
