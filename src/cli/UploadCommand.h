#pragma once
#include "cli/CliSession.h"

#include <string>

namespace kvnt::cli {

enum UploadExit {
    Uploaded = 0,       // nothing is pending any more (the bureau's answer is on stdout)
    NotUploaded = 1,    // the login, the key or the bureau stopped it; nothing was marked
    StillPending = 3,   // the bureau took the upload, but records are still pending in the key
};

// `kvnt upload`: the upload window's work without a window. Logs in online with the key, stores
// what only the key holds, reads the pending records, sends the archive with "sendoffxml" and
// marks the records uploaded. Messages go to stderr. Returns an UploadExit.
int RunUpload(const LoginOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
