#pragma once
#include <functional>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class LocalStore;
struct SchemaStep;

// The one-time registration of the tax-key device that schema step 3.0 and the login
// window run; returns "" on success, otherwise the file that could not be registered.
using KeyDeviceRegistration = std::function<std::string(const std::string& programDir)>;

struct UpgradeOutcome {
    bool ok = true;
    std::string error;          // the failing statement's error, when !ok
    std::string finalVersion;   // the recorded version text afterwards
    int stepsRun = 0;
};

// Brings a database from its recorded schema version to the current one, step by step.
// Every step runs in a transaction and records its version, so a failing step leaves
// nothing half-done and the next run starts again at that step.
class SchemaUpgrader {
public:
    // Set in the configuration together with the print settings that step 2.7 moved.
    static constexpr const char* PrintSettingsMovedKey = "打印设置已调整";

    SchemaUpgrader(LocalStore& store, const AppConfig& config, const Clock& clock,
                   KeyDeviceRegistration registerDevice, std::string programDir);

    // Each line goes to the caller (the memo of the upgrade window, or nowhere).
    UpgradeOutcome Run(const std::function<void(const std::string&)>& report);
    // The same, stopping after the step that records lastVersion (older files for tests).
    UpgradeOutcome RunUpTo(double lastVersion, const std::function<void(const std::string&)>& report);

    // A database made new has no print settings of the old layouts to correct:
    // CreateDatabase turns the adjustment of step 2.7 off.
    void SetAdjustPrintSettings(bool on) { adjustPrintSettings_ = on; }

    // The recorded version as the upgrade reads it: a whole number v counts as v + 0.01.
    double RecordedVersion();

private:
    void RunStep(const SchemaStep& step, const std::function<void(const std::string&)>& say);
    void AdjustPrintSettings();
    void updateversion(double version);
    std::string StoredVersionText();

    LocalStore& store_;
    const AppConfig& config_;
    const Clock& clock_;
    KeyDeviceRegistration registerDevice_;
    std::string programDir_;
    bool adjustPrintSettings_ = true;
};

// The version the last step records: the schema this build brings a database to.
double CurrentSchemaVersion();
// The version a database records, as the upgrade reads it: a whole number v counts as v + 0.01.
// StoreError when the file records none.
double RecordedSchemaVersion(LocalStore& store);

// The version text updateversion writes: shortest decimal text, ".0" appended when whole.
std::string SchemaVersionText(double version);

// Creates MIRDO_data.db in programDir with the base schema and shipped rows, then runs
// every schema step. Throws StoreError when it cannot; a half-made file is removed.
void CreateDatabase(const std::string& programDir, const AppConfig& config, const Clock& clock,
                    const KeyDeviceRegistration& registerDevice);

} // namespace kvnt
