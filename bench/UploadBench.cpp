// The offline upload document of 10 000 records, built and zipped as the upload does it, against
// bare pugixml building the same element tree from the same (already GBK) values plus bare libzip
// storing the same bytes.
#include "SilentPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/OfflineUpload.h"
#include "upgrader/SchemaUpgrader.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// BareXml takes exactly two detail lines per record, as KeyRecord builds each record.
constexpr int Records = 10000;

using bench::SilentPrompter;

// Pads with zeros to at least width and never cuts a wider value, so Digits(42, 8) gives
// "00000042"; 32 bytes hold any long long.
std::string Digits(long long value, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    return text;
}

// A general invoice of two lines as the key holds it.
std::string KeyRecord(int n)
{
    kvnt::KeyInvoiceRecord r;
    // Seven fixed digits plus eight from n make a 15-character serial, which the main record and
    // both of its lines carry.
    const std::string serial = "9000000" + Digits(n, 8);
    r.FPZL_DM = "0000011";
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = Digits(n, 8);
    r.JMM = "748";
    r.fen = std::to_string(10000 + n);
    r.date = "20261212";
    r.main = {serial, "1", "420100000000002", "澜州市安澜建筑工程有限公司", "420102757000002", "澜州市付款单位" + std::to_string(n),
              "420100199001011234", "王五", "24201020000", "00000003", "壹佰元整", "备注", "澜州市安澜建筑工程有限公司<br>质量第一",
              "swry01", "", "", "0", "0", "", "", "", "", ""};
    // Line IDs 2n and 2n+1 keep every line of every record distinct; the amounts 60.00 and 40.00
    // add up to the 100.00 in signedText.
    r.lines = {{Digits(2 * n, 15), serial, "饮食业-餐费", "60.00"}, {Digits(2 * n + 1, 15), serial, "饮食业-酒水", "40.00"}};
    r.signedText = "242012600011|" + r.YS_FP_HM + "|420100199001011234|420100000000002|100.00|20261212|王五|24201020000|";
    r.signature = std::string(172, 'Q');
    r.issuer = "澜州CA";
    r.FWM = std::string(180, 'F');
    r.CXM = Digits(n, 20);
    r.JD_FP_DM = "853419528802";
    r.JD_FP_HM = Digits(n, 8);
    return kvnt::WriteKeyInvoiceRecord(r);
}

// Built once and shared by both benchmarks: a fresh database, its upload table structure, the 10
// 000 records, and the same values in GBK for the bare side.
struct Fixture {
    Fixture()
    {
        const kvnt::SystemClock clock;
        // dir is initialised before this body runs, so the database goes into the new temporary
        // folder.
        kvnt::CreateDatabase(dir, kvnt::AppConfig(dir), clock, kvnt::RegisterKeyDevice);
        store.Open(dir + kvnt::LocalStore::FileName);
        // BareXml reads structure[0] to structure[4], so this must describe five tables.
        structure = kvnt::DescribeUploadTables(store);
        for (int n = 1; n <= Records; ++n)
            kvnt::AppendUploadRecord(data, KeyRecord(n));
        // The bare side starts from the values already in GBK.
        auto gbk = [](const kvnt::DataSet& table) {
            std::vector<std::vector<std::string>> rows;
            for (std::size_t row = 0; row < table.RowCount(); ++row) {
                rows.emplace_back();
                for (std::size_t c = 0; c < table.Columns().size(); ++c)
                    rows.back().push_back(kvnt::Utf8ToGbk(table.Text(row, c)));
            }
            return rows;
        };
        mainRows = gbk(data.main);
        lineRows = gbk(data.details[0]);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    // mkdtemp fills in the XXXXXX in place; the trailing slash lets file names be appended
    // directly.
    std::string dir = [] {
        char path[] = "/tmp/kvnt-upload-bench-XXXXXX";
        return std::string(mkdtemp(path)) + "/";
    }();
    kvnt::LocalStore store;
    kvnt::UploadStructure structure;
    kvnt::UploadDataSets data;
    std::vector<std::vector<std::string>> mainRows, lineRows;
};

// main calls this before any run, so building the fixture falls outside every measurement.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void Ours(benchmark::State& state)
{
    Fixture& f = Data();
    SilentPrompter prompter;
    // Each iteration builds the whole document and writes its archive into the fixture's folder.
    for (auto _ : state) {
        const auto xml = kvnt::BuildUploadXml(f.data, f.structure, prompter);
        kvnt::WriteUploadArchive(f.dir, *xml);
        benchmark::DoNotOptimize(xml->size());
    }
}

// Builds the same shape as the upload: the GBK declaration, the field lists of the five tables,
// then each main row with its two line rows under subrs.
std::string BareXml(const Fixture& f)
{
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "GBK";
    pugi::xml_node root = doc.append_child("xml");
    root.append_attribute("name") = "TAX_OFF_FP";
    const char* tables[] = {"TmainTable", "TsubTable1", "TsubTable2", "TsubTable3", "TsubTable4"};
    for (std::size_t t = 0; t < 5; ++t) {
        pugi::xml_node fs = root.append_child("fs");
        fs.append_attribute("tableName") = tables[t];
        for (std::size_t c = 0; c < f.structure[t].size(); ++c) {
            pugi::xml_node field = fs.append_child("f");
            field.append_attribute("id") = ("c" + std::to_string(c)).c_str();
            field.append_attribute("name") = f.structure[t][c].name.c_str();
            field.append_attribute("type") = "string";
            field.append_attribute("size") = f.structure[t][c].size;
            field.append_attribute("scale") = 0;
        }
    }
    // Built once for all iterations; no row may have more than 64 columns.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i)
            out.push_back("c" + std::to_string(i));
        return out;
    }();
    pugi::xml_node mainrs = root.append_child("mainrs");
    mainrs.append_attribute("tableName") = "TmainTable";
    for (std::size_t row = 0; row < f.mainRows.size(); ++row) {
        pugi::xml_node mainr = mainrs.append_child("mainr");
        for (std::size_t c = 0; c < f.mainRows[row].size(); ++c)
            mainr.append_attribute(ids[c].c_str()).set_value(f.mainRows[row][c].data(), f.mainRows[row][c].size());
        pugi::xml_node subrs = mainr.append_child("subrs");
        subrs.append_attribute("tableName") = "TsubTable1";
        for (std::size_t line = 2 * row; line < 2 * row + 2; ++line) {
            pugi::xml_node subr = subrs.append_child("subr");
            for (std::size_t c = 0; c < f.lineRows[line].size(); ++c)
                subr.append_attribute(ids[c].c_str()).set_value(f.lineRows[line][c].data(), f.lineRows[line][c].size());
        }
    }
    struct Collect : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    } out;
    // The explicit GBK declaration node is still written, since format_no_declaration only stops
    // pugixml adding its own; encoding_utf8 leaves the stored GBK bytes as they are.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(out.text);
}

void BarePugixmlAndLibzip(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string path = f.dir + "bare.zip";
    for (auto _ : state) {
        const std::string xml = BareXml(f);
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // libzip reads the buffer only at zip_close, so xml must outlive that call; freep 0 leaves
        // it owned here.
        zip_file_add(archive, "LXSCSJ.xml", zip_source_buffer(archive, xml.data(), xml.size(), 0), ZIP_FL_OVERWRITE);
        zip_close(archive);
        benchmark::DoNotOptimize(xml.size());
    }
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePugixmlAndLibzip)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data();
    RatioReporter reporter;
    // The reporter keeps each benchmark's times for the ratio printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Divides our times by the bare ones, so 30 ms against 24 ms prints 1.25.
    reporter.PrintRatio("upload document of 10 000 records / bare pugixml + libzip", "Ours", "BarePugixmlAndLibzip",
                        "target at most 1.5");
    benchmark::Shutdown();
    return 0;
}
