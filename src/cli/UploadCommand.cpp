/*
 * Runs `kvnt upload`. It logs in online, checks that the login uses a key with pending offline
 * invoices, loads the pending records, sends them through a separate upload client, and maps the
 * outcome to an UploadExit.
 */
#include "cli/UploadCommand.h"

#include "foundation/LoginContext.h"
#include "invoicing/OfflineIssuing.h"
#include "server/HttpClient.h"
#include "taxkey/OfflineUpload.h"

#include <iostream>

namespace kvnt::cli {

int RunUpload(const LoginOptions& options, const std::string& executablePath)
{
    CliSession s(options, executablePath);
    if (s.OpenDatabase() != Done || !s.LogIn(WorkMode::Online))
        return NotUploaded;
    LoginContext& login = s.login;
    if (!login.IsKeyLogin()) {
        std::cerr << "kvnt: 该用户不使用ukey开票，没有离线发票需要上传。" << std::endl;
        // Having nothing to upload counts as success, Uploaded (0).
        return Uploaded;
    }
    TaxKey& key = s.key->Key();
    if (!login.OfflinePending) {
        std::cerr << "kvnt: ukey中没有未上传的离线发票。" << std::endl;
        return Uploaded;
    }
    HttpClient client(ClientRole::Upload);
    OfflineUpload upload({login, s.config, s.store, s.prompter, s.clock, s.log, key, client, s.ca});
    const bool loaded = upload.loadPendingRecords();
    // Unreadable records are reported whether or not loading succeeded.
    for (const UnreadableRecord& record : upload.Unreadable())
        std::cerr << "kvnt: 离线发票无法从ukey读取，不能上传：NO.码 " << record.number << "，开票记录流水号 "
                  << record.serial << "：" << record.reason << std::endl;
    if (!loaded)
        return NotUploaded;
    const UploadResult result = upload.sendUpload();
    // Unmarked lets the command go on as Accepted does; any other result stops with NotUploaded,
    // showing the bureau's reply when there is one.
    if (result != UploadResult::Accepted && result != UploadResult::Unmarked) {
        if (!upload.Reply().empty())
            std::cerr << "kvnt: " << upload.Reply() << std::endl;
        return NotUploaded;
    }
    std::cout << upload.Reply() << std::endl;
    // The pending state is checked again after the upload: if haveOffWscKp is false or
    // OfflinePending is still set, the result is StillPending (3) rather than Uploaded.
    if (!key.haveOffWscKp() || login.OfflinePending) {
        std::cerr << "kvnt: 仍有离线发票未上传（见上面的提示），请再次运行 kvnt upload。" << std::endl;
        return StillPending;
    }
    return Uploaded;
}

} // namespace kvnt::cli
