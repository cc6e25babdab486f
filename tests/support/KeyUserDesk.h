#pragma once
// The demo key user (sub-user 00000003 of 420100000000002) at a program folder of its own: its
// certificate installed, a software key the bureau issued inserted, and the login window and the
// hall over them as the program builds them.
#include "BureauState.h"
#include "BureauClient.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/TaxKeyPorts.h"
#include "app/ui/TFormLoad.h"
#include "app/ui/TInHallForm.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyPath.h"
#include "upgrader/SchemaUpgrader.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace kvnt::test {

struct KeyUserDesk {
    static constexpr const char* Group = "420100000000002";
    static constexpr const char* KeyUser = "00000003";

    // Has the bureau of STATE issue the key (with `--activate`: loaded with approval and stock) on
    // the date of the desk's clock, the bureau's date of the tests.
    KeyUserDesk(int port, const std::string& certificates, const std::string& state, bool activate = true)
    {
        CreateDatabase(home.Dir(), config, clock, RegisterKeyDevice);
        store.Open(home.File(LocalStore::FileName));
        PointAtBureau(store, port);
        InstallCertificate(home, certificates);
        login.ProgramDir = home.Dir();
        keyPath = KeyFilePath(home.Dir(), config);
        if (RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(state) + " issue-key --nsrlsh " +
                       Group + " --fyhh " + KeyUser + " --date " + DateText(clock.Now()) +
                       " --password 123456 --out " + keyPath + (activate ? " --activate" : "") + " >/dev/null") != 0)
            qFatal("issue-key failed");
        form = std::make_unique<TFormLoad>(controller, prompter);
    }

    // After the bureau moved to another port: the next login goes there.
    void PointAt(int port)
    {
        PointAtBureau(store, port);
        controller.SelectServer();
    }

    template <typename T> T* Find(const char* name) { return FindIn<T>(*form, name); }

    // Through the login window; MODE is "RadioOnline" or "RadioOffline".
    bool LogIn(const char* mode)
    {
        Find<QRadioButton>(mode)->click();
        Find<QRadioButton>("RadioSub")->click();
        Find<QComboBox>("ComboBoxUser")->setEditText(Group);
        Find<QComboBox>("ComboBoxSubUser")->setEditText(KeyUser);
        Find<QLineEdit>("EditPassword")->setText("123456");
        QSignalSpy loggedIn(form.get(), &TFormLoad::loggedIn);
        Find<QPushButton>("ButtonLogin")->click();
        return loggedIn.count() == 1;
    }

    // The hall as the program opens it after the login, displayed. Ending the program is counted.
    TInHallForm& OpenHall()
    {
        HallOptions options;
        options.client = &client;
        // The network is there exactly when the login is online: the hall has nothing to warn about.
        options.networkConnected = [this] { return !login.Offline(); };
        options.endProgram = [this] { ++ended; };
        hall = std::make_unique<TInHallForm>(HallPorts{store, config, login, prompter, clock, log, ca, key.get()},
                                             options);
        hall->show();
        auto* tree = hall->findChild<QTreeWidget*>("TreeView1");
        if (!QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0 || !hall->isVisible(); }))
            qFatal("the hall did not display");
        return *hall;
    }

    std::vector<std::string> HallCodes()
    {
        std::vector<std::string> codes;
        for (const HallGroup& group : hall->Session().Tree())
            for (const HallNode& node : group.children)
                codes.push_back(node.code);
        return codes;
    }

    KeyFileContents Key() { return ReadKeyFile(LoadKeyFileBytes(keyPath)); }

    TempHome home;
    FixedClock clock;
    AppConfig config{home.Dir()};
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    RecordingPrompter prompter;
    HttpClient client{ClientRole::Shared};
    std::string keyPath;
    std::unique_ptr<TaxKeyPorts> key = MakeProgramTaxKey(home.Dir(), config, clock, log, login, prompter);
    OnlineLoginGateway gateway{login, config, prompter, clock, key.get()};
    CaFunctions ca{login, prompter, config, clock};
    LoginController controller{store, config, login, prompter, gateway, ca, log, RegisterKeyDevice};
    std::unique_ptr<TFormLoad> form;
    std::unique_ptr<TInHallForm> hall;
    int ended = 0;
};

} // namespace kvnt::test
