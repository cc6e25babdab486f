#include "upgrader/SchemaUpgrader.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaSteps.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace kvnt {

namespace {

const char* const VersionQuery = "SELECT * FROM 数据库版本控制 WHERE 有效标记='1'";
const char* const VersionColumn = "本地数据库版本";

void RemoveDatabaseFiles(const std::string& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + suffix, ec);
}

} // namespace

double CurrentSchemaVersion()
{
    return SchemaSteps().back().version;
}

std::string SchemaVersionText(double version)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, version, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(version);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

SchemaUpgrader::SchemaUpgrader(LocalStore& store, const AppConfig& config, const Clock& clock,
                               KeyDeviceRegistration registerDevice, std::string programDir)
    : store_(store), config_(config), clock_(clock), registerDevice_(std::move(registerDevice)),
      programDir_(std::move(programDir))
{
}

double RecordedSchemaVersion(LocalStore& store)
{
    const auto rows = store.Query(VersionQuery);
    if (rows.empty())
        throw StoreError("数据库版本控制中没有有效的版本记录");
    double version = rows.front().Number(VersionColumn);
    // An old decimal column gave 3.0 back as 3: such a version counts as just past its step.
    if (std::floor(version) == version)
        version += 0.01;
    return version;
}

double SchemaUpgrader::RecordedVersion()
{
    return RecordedSchemaVersion(store_);
}

std::string SchemaUpgrader::StoredVersionText()
{
    const auto rows = store_.Query(VersionQuery);
    return rows.empty() ? std::string() : SchemaVersionText(rows.front().Number(VersionColumn));
}

UpgradeOutcome SchemaUpgrader::Run(const std::function<void(const std::string&)>& report)
{
    return RunUpTo(CurrentSchemaVersion(), report);
}

UpgradeOutcome SchemaUpgrader::RunUpTo(double lastVersion, const std::function<void(const std::string&)>& report)
{
    const auto say = [&report](const std::string& line) {
        if (report)
            report(line);
    };
    UpgradeOutcome outcome;
    std::string target;
    try {
        const double recorded = RecordedVersion();
        for (const SchemaStep& step : SchemaSteps()) {
            if (step.version > lastVersion)
                break;
            if (!(recorded < step.below))
                continue;
            target = SchemaVersionText(step.version);
            say("正在升级到版本" + target + "...");
            RunStep(step, say);
            ++outcome.stepsRun;
        }
        outcome.finalVersion = StoredVersionText();
        say("升级完成，当前版本" + outcome.finalVersion);
    } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.error = e.what();
        say((target.empty() ? std::string("数据库升级失败：") : "升级到版本" + target + "失败：") + outcome.error);
        try {
            outcome.finalVersion = StoredVersionText();
        } catch (const std::exception&) {
            // The file cannot even be read: there is no version to tell.
        }
    }
    return outcome;
}

// Unlike the old upgrader, which ran each statement on its own, a step runs in one
// transaction with its version record: a failed step leaves nothing behind and can
// simply run again, where a half-applied one would fail on its own first statement.
void SchemaUpgrader::RunStep(const SchemaStep& step, const std::function<void(const std::string&)>& say)
{
    LocalStore::Transaction transaction(store_);
    for (const std::string& sql : step.statements)
        store_.Exec(sql);
    updateversion(step.version);
    // Outside effects last, so that a failing statement never leaves them behind.
    if (step.action == StepAction::AdjustPrintSettings && adjustPrintSettings_)
        AdjustPrintSettings();
    if (step.action == StepAction::RegisterKeyDevice && registerDevice_) {
        const std::string failedFile = registerDevice_(programDir_);
        if (!failedFile.empty())
            say("注册" + failedFile + "失败！请检查该文件是否存在。");
    }
    transaction.Commit();
}

// The configuration is no part of the step's transaction: the settings and a mark that they have
// moved are written in one replacement of the file, so that a step that fails after it and runs
// again finds the mark and never moves them twice.
void SchemaUpgrader::AdjustPrintSettings()
{
    if (!config_.Read(PrintSettingsMovedKey).empty())
        return;
    IniEntries moved;
    for (const char* key : {"通用发票打印设置", "销售发票打印设置", "建安发票打印设置"}) {
        const std::string adjusted = AdjustedPrintSetting(config_.Read(key));
        if (!adjusted.empty())
            moved.emplace_back(key, adjusted);
    }
    moved.emplace_back(PrintSettingsMovedKey, "1");
    if (config_.Write(moved).empty())
        throw std::runtime_error("不能写入打印设置");
    FaultPoint("print-settings-moved");
}

void SchemaUpgrader::updateversion(double version)
{
    store_.Exec("update 数据库版本控制 set 本地数据库版本=:A, 更新日期=:A1 WHERE 有效标记='1'",
                {{":A", SchemaVersionText(version)}, {":A1", DateText(clock_.Now())}});
}

void CreateDatabase(const std::string& programDir, const AppConfig& config, const Clock& clock,
                    const KeyDeviceRegistration& registerDevice)
{
    const std::string path = (std::filesystem::path(programDir) / LocalStore::FileName).string();
    LocalStore store;
    store.Create(path);  // refuses an existing file, which then stays untouched
    try {
        ApplyBaseSchema(store);
        SchemaUpgrader upgrader(store, config, clock, registerDevice, programDir);
        upgrader.SetAdjustPrintSettings(false);
        const UpgradeOutcome outcome = upgrader.Run({});
        if (!outcome.ok)
            throw StoreError(outcome.error);
        store.Close();
    } catch (const std::exception& e) {
        store.Close();
        RemoveDatabaseFiles(path);
        throw StoreError(std::string("不能创建数据库：") + e.what());
    }
}

} // namespace kvnt
