#include "OfflineArchive.h"

#include "foundation/TextCodec.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace kvnt::bureau {
namespace {

constexpr const char* EntryName = "LXSCSJ.xml";

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The one file of the archive, or the refusal.
std::variant<std::string, std::string> TheOnlyFile(const std::string& zipBytes)
{
    using Result = std::variant<std::string, std::string>;
    auto refuse = [](const char* why) { return Result(std::in_place_index<1>, why); };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return refuse("上传的文件不是压缩文件！");
    zip_error_init(&error);
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return refuse("上传的文件不是压缩文件！");
    }
    if (zip_get_num_entries(archive.get(), 0) != 1)
        return refuse("上传的压缩文件中只能有一个离线发票数据文件！");
    const char* name = zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW);
    if (!name || std::strcmp(name, EntryName) != 0)
        return refuse("上传的压缩文件中没有离线发票数据文件LXSCSJ.xml！");
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive.get(), 0, 0));
    if (!file)
        return refuse("离线发票数据文件无法解压！");
    // Read no further than the limit, whatever sizes the archive announces.
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            return refuse("离线发票数据文件无法解压！");
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > MaxOfflineXmlBytes)
            return refuse("离线发票数据文件过大！");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return Result(std::in_place_index<0>, std::move(bytes));
}

bool IsGbk(const char* declared)
{
    std::string text(declared);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text == "GBK";
}

// The column names of each table, by table name, from the structure elements.
std::map<std::string, std::vector<std::string>> Structures(pugi::xml_node root)
{
    std::map<std::string, std::vector<std::string>> tables;
    for (pugi::xml_node fs : root.children("fs")) {
        std::vector<std::string>& names = tables[fs.attribute("tableName").value()];
        names.clear();
        for (pugi::xml_node f : fs.children("f"))
            names.push_back(f.attribute("name").value());
    }
    return tables;
}

// The attributes c0, c1, ... of a row as values of the table's columns; throws for a value that
// is not GBK.
OfflineRecord::Row ReadRow(pugi::xml_node row, const std::vector<std::string>& names)
{
    OfflineRecord::Row values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const pugi::xml_attribute a = row.attribute(("c" + std::to_string(i)).c_str());
        if (a)
            values[names[i]] = GbkToUtf8(a.value());
    }
    return values;
}

} // namespace

std::variant<OfflineDocument, std::string> ReadOfflineArchive(const std::string& zipBytes)
{
    auto file = TheOnlyFile(zipBytes);
    if (file.index() == 1)
        return std::get<1>(file);
    const std::string& xml = std::get<0>(file);
    pugi::xml_document doc;
    // GBK bytes pass through as they are: no GBK byte can be taken for markup.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8))
        return std::string("离线发票数据文件不是正确的XML文档！");
    const pugi::xml_node first = doc.first_child();
    if (first.type() != pugi::node_declaration || !IsGbk(first.attribute("encoding").value()))
        return std::string("离线发票数据文件必须为GBK编码！");
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "xml") != 0 || std::strcmp(root.attribute("name").value(), "TAX_OFF_FP") != 0)
        return std::string("离线发票数据文件不是TAX_OFF_FP报文！");
    const auto tables = Structures(root);
    const pugi::xml_node mainrs = root.child("mainrs");
    const auto mainTable = tables.find(mainrs.attribute("tableName").value());
    if (!mainrs || mainTable == tables.end())
        return std::string("离线发票数据文件缺少主表数据！");

    OfflineDocument document;
    try {
        for (pugi::xml_node mainr : mainrs.children("mainr")) {
            if (document.records.size() == MaxOfflineRecords)
                return std::string("一次上传的离线发票过多！");
            OfflineRecord record;
            record.main = ReadRow(mainr, mainTable->second);
            if (const pugi::xml_node subrs = mainr.child("subrs")) {
                record.detailTable = subrs.attribute("tableName").value();
                const auto detailTable = tables.find(record.detailTable);
                if (detailTable == tables.end())
                    return std::string("离线发票数据文件缺少明细表结构！");
                for (pugi::xml_node subr : subrs.children("subr")) {
                    if (record.lines.size() == MaxOfflineLines)
                        return std::string("离线发票的明细过多！");
                    record.lines.push_back(ReadRow(subr, detailTable->second));
                }
            }
            document.records.push_back(std::move(record));
        }
    } catch (const std::exception&) {
        return std::string("离线发票数据文件必须为GBK编码！");
    }
    return document;
}

} // namespace kvnt::bureau
