#pragma once
#include "BureauReply.h"
#include "BureauRequest.h"
#include "BureauStore.h"
#include "Caller.h"

#include <map>
#include <string>

namespace kvnt::bureau {

// What a command handler gets: the decoded request, its checked caller and the state.
struct CommandCall {
    const BureauRequest& request;
    const Caller& caller;
    BureauStore& store;
    const std::string& today;  // the bureau's date, "yyyy-mm-dd"
    const std::string& baseUrl;  // "http://" (TLS: "https://") + the host the client asked for + "/kvnt"
};

using CommandHandler = BureauReply (*)(const CommandCall&);

struct CommandEntry {
    CommandHandler handler = nullptr;
    bool needsFullRequest = false;  // must carry safeid and a registered certificate
    bool taxpayersOnly = true;      // a tax officer is refused
    // Put before a refusal's text. The password change takes a "■" reply as success, so its
    // refusals must not begin with it.
    std::string refusalMark = "■";
};

// Command name -> handler. A new command is one function and one Add line in its group.
class CommandTable {
public:
    void Add(const std::string& name, CommandEntry entry) { entries_[name] = std::move(entry); }
    const CommandEntry* Find(const std::string& name) const;

private:
    std::map<std::string, CommandEntry> entries_;
};

void AddLoginCommands(CommandTable& table);
void AddStockCommands(CommandTable& table);
void AddMaintenanceCommands(CommandTable& table);
void AddIssueCommands(CommandTable& table);
void AddSubUserCommands(CommandTable& table);
void AddActivationCommands(CommandTable& table);
void AddKeyCommands(CommandTable& table);
void AddOfflineUploadCommands(CommandTable& table);
void AddAftercareCommands(CommandTable& table);

} // namespace kvnt::bureau
