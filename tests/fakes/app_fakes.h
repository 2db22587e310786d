// Fakes of the data module's services.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "crash/crash_report.h"
#include "platform/registry/special_folders.h"

namespace corvane::testing {

// Folders kept in memory: a test seeds `existing`, and creating a folder adds to it, so later
// existence checks see it without touching the disk.
class FakeFolders : public platform::Folders {
public:
    std::string SpecialFolder(platform::SpecialFolderId id) override {
        return id == platform::SpecialFolderId::UserAppData ? "/home/u/.local/share" : "/usr/local/share";
    }
    std::string TempPath() override {
        ++tempAsked;
        return "/tmp/run/";
    }
    // Matches the exact string. Creating "/a/b" does not make "/a" exist, and "/a/b/" counts as
    // another folder.
    bool DirectoryExists(const std::string& path) override { return existing.count(path) > 0; }
    bool CreateDirectories(const std::string& path) override {
        created.push_back(path);
        existing.insert(path);
        return true;
    }
    bool CreatePrivateDirectories(const std::string& path) override {
        // Goes through CreateDirectories, so a private folder appears in both lists.
        createdPrivately.push_back(path);
        return CreateDirectories(path);
    }
    int tempAsked = 0;
    std::set<std::string> existing;
    std::vector<std::string> created;  // every folder made, in order
    std::vector<std::string> createdPrivately;
};

class FakeCrashReporter : public crash::CrashReporter {
public:
    // The pointer is borrowed and used again by ShowException, so the handlers must outlive that
    // call or be reset to null.
    void SetHandlers(crash::CrashHandlers* h) override { handlers = h; }
    std::string BugReportFile() const override { return bugReportFile; }
    void SetBugReportFile(const std::string& path) override { bugReportFile = path; }
    void SetAutoDelay(int seconds) override { autoDelay = seconds; }
    void SetTextLanguage(int languageNumber) override { textLanguage = languageNumber; }
    void ShowException(const std::exception& error) override {
        crash::CrashException e;
        // A fixed name, whatever the real type of `error`; only the message comes from it.
        e.exceptionClass = "std::runtime_error";
        e.message = error.what();
        // The handler runs before the report is stored, so during the call `reports` does not yet
        // hold this one.
        if (handlers != nullptr) handlers->OnCrashReport(e);
        reports.push_back(e);
    }
    crash::CrashHandlers* handlers = nullptr;
    std::string bugReportFile = "bugreport.txt";
    int autoDelay = 0;
    int textLanguage = 0;
    std::vector<crash::CrashException> reports;
};

}  // namespace corvane::testing
