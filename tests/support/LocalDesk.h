#pragma once
#include "TestSupport.h"

#include "aftercare/AftercarePorts.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"

namespace kvnt::test {

// A program folder and what a window's core reaches out to, without a login: the tests fill in
// the login they need.
struct LocalDesk {
    // The folder's database at the current schema, open.
    void CreateStore()
    {
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
    }
    AftercarePorts Ports() { return {login, config, store, prompter, clock, log, client, ca}; }

    TempHome home;
    AppConfig config{home.Dir()};
    FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    RecordingPrompter prompter;
    HttpClient client{ClientRole::Test};
    CaFunctions ca{login, prompter, config, clock};
};

} // namespace kvnt::test
