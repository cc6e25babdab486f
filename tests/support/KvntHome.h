#pragma once
#include "BureauClient.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvnt::test {

// A program folder for the kvnt program, pointed at a bureau on loopback, with a user's
// certificate installed.
struct KvntHome {
    KvntHome(int port, const std::string& certificates)
    {
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), FixedClock(), RegisterKeyDevice);
        PointAt(port);
        InstallCertificate(home, certificates);
    }

    void PointAt(int port)
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        PointAtBureau(store, port);
    }

    // kvnt with ARGS (and ENV before it), the password of the demo users given; stdout into
    // out.txt and stderr into err.txt of the folder. Its exit status.
    int Run(const std::string& args, const std::string& env = "")
    {
        return RunCommand("KVNT_PASSWORD=123456 " + env + " " + KVNT_BINARY_DIR + "/src/kvnt " + args + " --home " +
                          home.Dir() + " >" + home.File("out.txt") + " 2>" + home.File("err.txt") + " </dev/null");
    }

    std::vector<StoreRow> Query(const std::string& sql, const StoreParams& params = {})
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return store.Query(sql, params);
    }

    // What the last run wrote to stderr.
    std::string Messages() const
    {
        std::ifstream in(home.File("err.txt"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempHome home;
};

} // namespace kvnt::test
