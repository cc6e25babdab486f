/*
 * Publishes signed program updates into the state folder and finds the stored update files for
 * requests. Publish checks the options and reads the key. For each kind given, it writes the
 * bytes, a manifest and a signature of each into update/<folder>/<version>/. Only after every file
 * is written does it set, in one transaction, the version and URL settings that offer them.
 * FileFor maps a kind, version and name back to such a file, accepting only the names ServedNames
 * gives for that kind. The Kinds table drives both methods.
 */
#include "UpdatePublisher.h"

#include "maintenance/PackageSignature.h"
#include "maintenance/UpdateFiles.h"
#include "maintenance/UpdateManifest.h"
#include "SqlTransaction.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kvnt::bureau {
namespace {

namespace fs = std::filesystem;

// Which published program a folder below update/ holds, with the setting keys that offer it.
struct Kind {
    const char* folder;
    const update::UpdatedProgram& program;
    const char* versionKey;
    const char* urlKey;
};

// Publish pairs Kinds[i] with files[i], so this order must match its files array: the main program
// first, the upgrade program second.
constexpr Kind Kinds[] = {
    {"program", update::MainProgram, "program_version", "program_url"},
    {"dbm", update::UpgradeProgram, "schema_version", "dbm_url"},
};

std::string ReadFile(const std::string& path, const char* what)
{
    const std::optional<std::string> bytes = package::ReadWholeFile(path);
    // An empty file is refused as if unreadable, so a zero-byte key or program is never signed.
    if (!bytes || bytes->empty())
        throw std::runtime_error(std::string(what) + " cannot be read: " + path);
    return *bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // Writes a sibling file with PartSuffix and renames it over the target, so the final name only
    // ever appears with complete contents. The inner block closes the stream before the rename.
    fs::path part = path;
    part += update::PartSuffix;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + part.string());
    }
    fs::rename(part, path);
}

// The names a published program is served under: the program, its signature for clients of
// earlier releases, its manifest and the manifest's signature.
std::vector<std::string> ServedNames(const update::UpdatedProgram& program)
{
    const std::string name = program.download;
    // Publish writes its contents array index by index against these four names, so their order
    // must stay the same.
    return {name, name + package::SignatureSuffix, name + package::ManifestSuffix,
            name + package::ManifestSignatureSuffix};
}

} // namespace

UpdatePublisher::UpdatePublisher(BureauStore& store) : store_(store)
{
}

void UpdatePublisher::Publish(const PublishOptions& o)
{
    if (o.program.empty() || !package::IsVersionText(o.version))
        throw std::runtime_error("publish needs --program FILE and --version V (numbers and points)");
    // The upgrade program and its version must both be given or both be left out. For example,
    // --dbm without --dbm-version fails here, before any file is read.
    if (o.dbm.empty() != o.dbmVersion.empty() || (!o.dbm.empty() && !package::IsVersionText(o.dbmVersion)))
        throw std::runtime_error("--dbm FILE and --dbm-version V go together");
    // The key is read before any file is written, so a missing key throws with nothing changed on
    // disk.
    const std::string key = ReadFile(o.signKey, "the signing key");
    const std::pair<std::string, std::string> files[] = {{o.program, o.version}, {o.dbm, o.dbmVersion}};

    // Files first, settings last: a failure leaves the offer as it was.
    for (std::size_t i = 0; i < std::size(Kinds); ++i) {
        const auto& [file, version] = files[i];
        // An upgrade program that was not given is skipped, both here and when the settings are
        // written.
        if (file.empty())
            continue;
        const std::string bytes = ReadFile(file, "the program");
        if (bytes.size() > package::MaxProgramBytes)
            throw std::runtime_error("the program is larger than a client takes: " + file);
        const std::string name = Kinds[i].program.download;
        // The manifest describes the served download name, not the path of the input file.
        const std::string manifest = package::ManifestText(package::Describe(name, version, bytes));
        const auto signature = [&key](const std::string& message) {
            return package::SignatureFileText(package::Sign(message, key));
        };
        // For example, version 2.1 of the main program lands in DIR/update/program/2.1/.
        const fs::path folder = fs::path(store_.Dir()) / "update" / Kinds[i].folder / version;
        fs::create_directories(folder);
        const std::vector<std::string> names = ServedNames(Kinds[i].program);
        // The bytes and the manifest are each signed separately; the order matches ServedNames.
        const std::string contents[] = {bytes, signature(bytes), manifest, signature(manifest)};
        for (std::size_t n = 0; n < names.size(); ++n)
            WriteFile(folder / names[n], contents[n]);
    }
    // Settings are touched only after every file is in place, all inside one transaction that is
    // committed at the end.
    SqlTransaction transaction(store_.Db());
    for (std::size_t i = 0; i < std::size(Kinds); ++i) {
        const auto& [file, version] = files[i];
        if (file.empty())
            continue;
        store_.SetSetting(Kinds[i].versionKey, version);
        // The URL is relative to the state, e.g. "update/dbm/5/", the same folder the files were
        // written to above.
        store_.SetSetting(Kinds[i].urlKey, std::string("update/") + Kinds[i].folder + "/" + version + "/");
    }
    transaction.Commit();
}

std::optional<std::string> UpdatePublisher::FileFor(const std::string& kind, const std::string& version,
                                                    const std::string& name) const
{
    // Text that fails IsVersionText is refused before any path is built from it.
    if (!package::IsVersionText(version))
        return std::nullopt;
    for (const Kind& k : Kinds) {
        const std::vector<std::string> served = ServedNames(k.program);
        // The name must be one of the four served names of the requested kind, so no other file
        // under that folder can be returned.
        if (kind != k.folder || std::find(served.begin(), served.end(), name) == served.end())
            continue;
        const fs::path path = fs::path(store_.Dir()) / "update" / k.folder / version / name;
        std::error_code ec;
        // With the error_code overload, a path that cannot be examined counts as not found instead
        // of throwing.
        if (fs::is_regular_file(path, ec))
            return path.string();
    }
    return std::nullopt;
}

} // namespace kvnt::bureau
