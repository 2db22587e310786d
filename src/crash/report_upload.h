// The bug report's upload over HTTPS lives in a module of its own,
// "corvane-report-upload": Qt Network, and what it loads in turn (the
// Kerberos and proxy libraries), come into the process only when a report
// is uploaded, not at every start. The sender loads the module when it
// first uploads and keeps it for the rest of the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crash/report_sender.h"

namespace corvane::crash {

struct UploadRequest {
    std::string url;  // https
    std::string subject;
    std::vector<ReportAttachment> files;
    std::function<void()> sending;              // the first bytes of the files went out
    std::function<void(bool uploaded)> finished;  // once; true when the endpoint confirmed it (2xx)
};

// The module's one function: starts the upload in the calling thread's event
// loop and returns; `finished` comes later, on that thread.
using StartUploadFunction = void (*)(const UploadRequest* request);
inline constexpr const char* kStartUploadSymbol = "corvane_start_report_upload";

// Where the program's module is: the folder the build installs it in, beside
// the executable's (lib/<arch>/corvane from bin/ on Linux), or else beside the
// executable itself (the build tree, and Windows).
std::string DefaultUploadModulePath();

}  // namespace corvane::crash
