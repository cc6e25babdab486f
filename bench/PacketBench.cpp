// Packet decode and encode against a bare pugixml parse and serialisation of the same document,
// and the peak memory of a decode against the packet's size.
#include "foundation/DataSet.h"
#include "SilentPrompter.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- every heap byte, ours and pugixml's, counted while it is held ----

std::atomic<long long> heldBytes{0};
// Highest value heldBytes has reached since PeakOf last reset it to the current holding.
std::atomic<long long> peakBytes{0};

// Counts malloc_usable_size rather than the requested size, so CountedFree can subtract exactly
// the same amount later, when only the pointer is known. A zero-byte request becomes one byte so
// that a distinct pointer comes back. On a null result nothing is counted and the null is
// returned, which lets pugixml report its own failure.
void* CountedAlloc(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) {
        const long long now = heldBytes += static_cast<long long>(malloc_usable_size(p));
        long long peak = peakBytes.load();
        // compare_exchange_weak reloads `peak` whenever it fails, so the loop ends once this
        // thread stores its value or another thread has already stored a higher one; with peak 100
        // and now 150 it stores 150, with peak 200 it stores nothing.
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

// The usable size has to be read before free, since the block cannot be queried afterwards; a null
// pointer changes nothing.
void CountedFree(void* p)
{
    if (p) {
        heldBytes -= static_cast<long long>(malloc_usable_size(p));
        std::free(p);
    }
}

} // namespace

// Every global allocation goes through the counter; a null from malloc becomes std::bad_alloc, as
// operator new requires.
void* operator new(std::size_t size)
{
    if (void* p = CountedAlloc(size))
        return p;
    throw std::bad_alloc();
}
// The array and sized forms all route to the same two functions; the sized deletes ignore their
// size because the counter tracks usable sizes, not requested ones.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

using bench::SilentPrompter;

// Row count of the table; the packet, the GBK cells and the reported size all grow with it.
constexpr int kRows = 20000;

// Twelve typical fields of an invoice record, Chinese where the record has Chinese.
kvnt::DataSet InvoiceTable()
{
    using kvnt::ColumnType;
    kvnt::DataSet table;
    table.Define({{"KPJL_LSH", ColumnType::Text, 15, 0},   {"FPZL_DM", ColumnType::Text, 12, 0},
                  {"DZFP_HM", ColumnType::Text, 8, 0},     {"KPRQ", ColumnType::DateTime, 0, 0},
                  {"FKFMC", ColumnType::Text, 100, 0},     {"FKFSBH", ColumnType::Text, 20, 0},
                  {"JE", ColumnType::Decimal, 2, 18},      {"KPR", ColumnType::Text, 20, 0},
                  {"XMMC", ColumnType::Text, 60, 0},       {"FPZT", ColumnType::Integer, 0, 0},
                  {"SE", ColumnType::Currency, 2, 18},     {"BZ", ColumnType::WideText, 0, 0}});
    // Rows cycle through these three sets of texts by i % 3, so every packet carries the same mix
    // of Chinese strings.
    const char* payers[] = {"广州市天河区某某贸易有限公司", "深圳市南山区科技发展有限公司", "佛山市顺德区家电销售中心"};
    const char* drawers[] = {"张三丰", "李四", "王小明"};
    const char* items[] = {"办公用品一批", "技术服务费", "建筑安装工程款"};
    for (int i = 0; i < kRows; ++i) {
        const std::size_t r = table.AppendRow();
        char serial[32], number[16], amount[32], tax[32];
        // Fifteen characters, matching KPJL_LSH's width: i = 5 gives "202600000000005".
        std::snprintf(serial, sizeof serial, "2026%011d", i);
        std::snprintf(number, sizeof number, "%08d", 10000 + i);
        // The % binds before the +: i = 3 gives 100 + 21 and i % 100 = 3, so "121.03", while the
        // tax below gives "6.03".
        std::snprintf(amount, sizeof amount, "%d.%02d", 100 + i * 7 % 90000, i % 100);
        std::snprintf(tax, sizeof tax, "%d.%02d", 3 + i % 500, i % 97);
        // Cells must stay in Define's column order because SetText addresses them by index; every
        // fifth row carries a remark and the rest leave BZ empty.
        const std::vector<std::string> row = {serial, "144011900111", number, "2026-12-12 10:30:00",
                                              payers[i % 3], "44010612345678" + std::to_string(1000 + i % 9000),
                                              amount, drawers[i % 3], items[i % 3], "1", tax,
                                              i % 5 == 0 ? "补开发票，原票作废" : ""};
        for (std::size_t c = 0; c < row.size(); ++c)
            table.SetText(r, c, row[c]);
    }
    return table;
}

struct Fixture {
    // Declared before `packet` so that it is already built when the constructor encodes it.
    kvnt::DataSet table = InvoiceTable();
    std::string packet;
    // The same packet with a comment before its document element: a shape the one-pass scanner
    // leaves to the document reader, to show what that path costs.
    std::string commented;
    // The same document's texts in GBK, ready for the bare serialisation.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> cells;

    Fixture()
    {
        SilentPrompter prompter;
        // Same table name and action that Encode and BareSerialise use, so all three produce the
        // same document shape.
        packet = kvnt::WriteOneTablePacket(table, "T_KVNT_KPJLZB_", "update", prompter);
        commented = packet;
        commented.insert(commented.find("<xml>"), "<!---->");
        // Names and cells are converted to GBK here, once, so BareSerialise's time contains no
        // conversion.
        for (const auto& column : table.Columns())
            names.push_back(kvnt::Utf8ToGbk(column.name));
        for (std::size_t r = 0; r < table.RowCount(); ++r) {
            cells.emplace_back();
            for (std::size_t c = 0; c < names.size(); ++c)
                cells.back().push_back(kvnt::Utf8ToGbk(table.Text(r, c)));
        }
    }
};

const Fixture& Data()
{
    // Built on first use; main calls Data() before the benchmarks run, so no benchmark times this
    // construction.
    static const Fixture fixture;
    return fixture;
}

// Gathers pugixml's output into memory, so that serialisation is measured without file I/O.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Reads one packet again and again: the usual shape, or one that the document reader takes.
void DecodePacket(benchmark::State& state, const std::string& packet)
{
    for (auto _ : state) {
        // A fresh table on each iteration, so every decode starts from empty and includes the cost
        // of freeing the table.
        kvnt::DataSet table;
        if (!kvnt::ReadOneTablePacket(packet, table))
            state.SkipWithError("packet not read");
        benchmark::DoNotOptimize(table);
    }
    // Throughput is counted in packet bytes, which lets Decode and BareParse be compared directly.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(packet.size()));
}

void Decode(benchmark::State& state)
{
    DecodePacket(state, Data().packet);
}

void DecodeByDocument(benchmark::State& state)
{
    DecodePacket(state, Data().commented);
}

void BareParse(benchmark::State& state)
{
    const std::string& packet = Data().packet;
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(packet.data(), packet.size()))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(packet.size()));
}

void Encode(benchmark::State& state)
{
    SilentPrompter prompter;
    for (auto _ : state) {
        std::string packet = kvnt::WriteOneTablePacket(Data().table, "T_KVNT_KPJLZB_", "update", prompter);
        benchmark::DoNotOptimize(packet);
    }
}

// The same document built and saved with pugixml from texts already in GBK.
void BareSerialise(benchmark::State& state)
{
    const Fixture& data = Data();
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "GBK";
        pugi::xml_node element = doc.append_child("xml").append_child("data");
        element.append_attribute("flag") = "true";
        element.append_attribute("tbname") = "T_KVNT_KPJLZB_";
        element.append_attribute("action") = "update";
        pugi::xml_node fs = element.append_child("fs");
        // Short attribute ids stand in for the column names on each row, as "c0" to "c11".
        std::vector<std::string> ids;
        for (std::size_t c = 0; c < data.names.size(); ++c) {
            ids.push_back("c" + std::to_string(c));
            pugi::xml_node f = fs.append_child("f");
            f.append_attribute("id") = ids.back().c_str();
            f.append_attribute("name") = data.names[c].c_str();
            f.append_attribute("type") = "string";
            f.append_attribute("size") = 8;
            f.append_attribute("scale") = 0;
        }
        pugi::xml_node rs = element.append_child("rs");
        for (const auto& row : data.cells) {
            pugi::xml_node r = rs.append_child("r");
            for (std::size_t c = 0; c < row.size(); ++c)
                r.append_attribute(ids[c].c_str()).set_value(row[c].data(), row[c].size());
        }
        StringWriter out;
        // With encoding_utf8 the stored bytes are written unchanged, so the GBK texts pass
        // through; format_no_declaration stops pugixml from adding a second declaration beside the
        // one appended above.
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        benchmark::DoNotOptimize(out.text);
    }
}

// RatioReporter later looks these runs up by these names.
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeByDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSerialise)->Unit(benchmark::kMillisecond);

// Heap bytes held at the worst moment of `work`, beyond what was held before it.
template <typename Work>
long long PeakOf(Work work)
{
    // Setting the peak to the current holding means the result counts only what `work` adds on
    // top; memory freed inside `work` before it returns still counts at its high point.
    const long long before = heldBytes.load();
    peakBytes = before;
    work();
    return peakBytes.load() - before;
}

} // namespace

int main(int argc, char** argv)
{
    // Fixed allocator thresholds: glibc otherwise raises them after a large block is freed, and a
    // benchmark's time would depend on which one ran before it (the bare parse swung by 2x so).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // pugixml's own allocations are counted too, so the bare parse peak is comparable with the
    // decode peak.
    pugi::set_memory_management_functions(CountedAlloc, CountedFree);
    benchmark::Initialize(&argc, argv);
    const Fixture& data = Data();

    kvnt::DataSet warm;
    kvnt::ReadOneTablePacket(data.packet, warm);  // the GBK table is built once per process
    const long long decodePeak = PeakOf([&] {
        // The table lives inside the lambda, so its whole life falls within the measured span.
        kvnt::DataSet table;
        kvnt::ReadOneTablePacket(data.packet, table);
    });
    const long long documentPeak = PeakOf([&] {
        kvnt::DataSet table;
        kvnt::ReadOneTablePacket(data.commented, table);
    });
    const long long barePeak = PeakOf([&] {
        pugi::xml_document doc;
        doc.load_buffer(data.packet.data(), data.packet.size());
    });

    RatioReporter reporter;
    // The reporter keeps each run's time so that the ratios below can be printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Peaks are divided by the packet's byte size; a ratio of 4 means the decode held four times
    // the packet.
    const double size = static_cast<double>(data.packet.size());
    std::printf("\npacket: %d rows, %zu bytes\n", kRows, data.packet.size());
    reporter.PrintRatio("decode / bare parse", "Decode", "BareParse", "target at most 1.5");
    reporter.PrintRatio("decode by document / bare parse", "DecodeByDocument", "BareParse", "no target");
    reporter.PrintRatio("encode / bare serialise", "Encode", "BareSerialise", "target at most 2");
    std::printf("decode peak memory / packet size:     %.2f (target at most 4)\n", decodePeak / size);
    std::printf("decode by document peak memory / size: %.2f\n", documentPeak / size);
    std::printf("bare parse peak memory / packet size: %.2f\n", barePeak / size);
    benchmark::Shutdown();
    return 0;
}
