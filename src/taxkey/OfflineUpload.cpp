/*
 * Turns the offline invoice records held by the tax key into an XML document, zips it into the
 * program folder and posts it to the server. loadPendingRecords reads each pending record from the
 * key, and AppendUploadRecord splits it into one main-table row and its detail rows in in-memory
 * data sets. buildUploadDocument describes the tables from the local database's column types,
 * writes the document with DocumentWriter and stores it as a zip. sendUpload posts that zip and,
 * when the reply is accepted, marks each sent serial on the key. data_ carries the records between
 * these steps, so loadPendingRecords must run before sendUpload.
 */
#include "taxkey/OfflineUpload.h"

#include "ca/CaFunctions.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/Money.h"
#include "server/CaCertificateReader.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/PacketText.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/KeyTexts.h"
#include "taxkey/TaxKey.h"

#include <pugixml.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

namespace kvnt {
namespace {

constexpr const char* Command = "sendoffxml";
// Prefix of the warning shown for a value that cannot go into the document.
constexpr const char* IllegalCharacterText = "发现非法字符：";
// A reply counts as accepted only when it begins with this mark.
constexpr const char* AcceptedMark = "◆";
constexpr const char* UploadFailedLine = "★上传离线开票数据失败！  --";
constexpr const char* LogTag = "OFFlineUnit";

// A text column of the given width with scale 0; width 0 means Cut applies no limit.
DataColumn Text(const char* name, int width)
{
    return {name, ColumnType::Text, width, 0};
}

// A float column: size 0, so Cut leaves its values whole; scale 15.
DataColumn Double(const char* name)
{
    return {name, ColumnType::Float, 0, 15};
}

// The order here is the column order of the main data set, so main rows take attributes c0, c1 and
// so on in this order. DYCS is the only integer column.
std::vector<DataColumn> MainColumns()
{
    return {Text("KPJL_LSH", 15),  Text("FPZL_DM", 7),    Text("YS_FP_DM", 12), Text("YS_FP_HM", 8),
            Text("SWJG_DM", 11),   Text("JMM", 10),       Text("JD_FP_DM", 12), Text("JD_FP_HM", 8),
            Text("YCW_FP_DM", 12), Text("YCW_FP_HM", 8),  Double("JEXX"),       Text("FWM", 250),
            Text("CXM", 20),       Text("FPZT", 1),       Text("ZF_YY", 200),   Text("NSRLSH", 15),
            Text("NSR_MC", 100),   Text("NSRSBH", 20),    Text("SKF_BJ", 1),    Text("FKF_MC", 255),
            Text("FKF_DH", 30),    Text("FKF_ZJHM", 20),  Text("FKF_BJ", 1),    Text("KPR", 30),
            Text("KP_RQ", 10),     Text("ZSQK", 1),       {"DYCS", ColumnType::Integer, 0, 0},
            Text("JZZT", 1),       Text("JZ_RQ", 10),     Text("GGY", 255),     Text("LRRY_DM", 30),
            Text("LR_SJ", 10),     Text("XGRY_DM", 30),   Text("XG_SJ", 10),    Text("FYHH", 10),
            Text("JEDX", 255),     Text("CA_YQ", 255),    Text("MJ_BJ", 1),     Text("BZ", 255),
            Text("SSGLY_DM", 30),  Text("CA_YZ", 255),    Text("CA_XLH", 255),  Double("DSCCS_JE"),
            Double("ZNJ_JE"),      Text("FHR_MC", 50),    Text("YWY_MC", 50),   Text("SKDWDZ", 200),
            Text("GSWZ", 200),     Text("KFDH", 50)};
}

// The detail data sets, with their document table name and the kinds they hold.
struct DetailLayout {
    // Value of the tableName attribute on the document's fs and subrs elements.
    const char* table;
    // FPZL_DM codes whose detail lines go into this data set.
    std::vector<std::string> kinds;
    // Columns of the in-memory detail data set, in the order its row attributes are numbered.
    std::vector<DataColumn> columns;
};

const std::array<DetailLayout, 4>& DetailLayouts()
{
    // Built once. Position i matches details[i] and structure[i + 1], and kinds 0003011 and
    // 0003012 share position 3.
    static const std::array<DetailLayout, 4> layouts{{
        {"TsubTable1",
         {"0000011"},
         {Text("KPJLMX_LSH", 25), Text("KPJL_LSH", 25), Text("XM_MC", 225), Text("JEXX", 10), Text("BZ", 255)}},
        {"TsubTable2",
         {"0002011"},
         {Text("KPJLMX_LSH", 25), Text("KPJL_LSH", 25), Text("XM_MC", 225), Text("XM_BH", 225), Text("JSXM", 225),
          Text("WSZ_HM", 25), Text("JEXX", 25)}},
        {"TsubTable3",
         {"0009011"},
         {Text("KPJLMX_LSH", 25), Text("KPJL_LSH", 25), Text("XM_MC", 255), Text("XM_BH", 225), Text("BDCLPH", 225),
          Text("JZMJ", 25), Text("TNMJ", 25), Text("DJ", 25), Text("KXXZ", 25), Text("JEXX", 25)}},
        {"TsubTable4",
         {"0003011", "0003012"},
         {Text("KPJLMX_LSH", 15), Text("KPJL_LSH", 15), Text("CBXZ", 100), Text("BDH", 50), Double("JE"),
          Text("KXSZ", 200), Text("SM", 200)}},
    }};
    return layouts;
}

// The queries whose columns describe the document's tables. The main table has no CA column
// locally, so CA_YQ is described like the other columns the local table lacks.
constexpr std::array<const char*, 5> StructureQueries{
    "SELECT 开票记录流水号 AS KPJL_LSH,发票种类代码 AS FPZL_DM,印刷发票代码 AS YS_FP_DM,印刷发票号码 AS YS_FP_HM,"
    "税务机关 AS SWJG_DM,加密码 AS JMM,机打发票代码 AS JD_FP_DM,机打发票号码 AS JD_FP_HM,原错误发票代码 AS YCW_FP_DM,"
    "原错误发票号码 AS YCW_FP_HM,金额小写 AS JEXX,防伪码 AS FWM,查询码 AS CXM,发票状态 AS FPZT,作废原因 AS ZF_YY,"
    "纳税人流水号 AS NSRLSH,纳税人名称 AS NSR_MC,纳税人识别号 AS NSRSBH,收款方标记 AS SKF_BJ,付款方名称 AS FKF_MC,"
    "付款方电话 AS FKF_DH,付款方证件号码 AS FKF_ZJHM,付款方标记 AS FKF_BJ,开票人 AS KPR,开票日期 AS KP_RQ,"
    "征税情况 AS ZSQK,打印次数 AS DYCS,记账状态 AS JZZT,记账日期 AS JZ_RQ,广告语 AS GGY,'' AS LRRY_DM,'' AS LR_SJ,"
    "'' AS XGRY_DM,'' AS XG_SJ,分用户号 AS FYHH,金额大写 AS JEDX,'' AS CA_YQ,'' AS MJ_BJ,备注 AS BZ,'' AS SSGLY_DM,"
    "'' AS CA_YZ,'' AS CA_XLH ,代收车船税金额 AS DSCCS_JE,滞纳金金额 AS ZNJ_JE,复核人名称 AS FHR_MC,"
    "业务员名称 AS YWY_MC,收款单位地址 AS SKDWDZ,公司网址 AS GSWZ,客服电话 AS KFDH  FROM 网络发票开票记录主表 WHERE 1=2",
    "SELECT 开票记录明细流水号 AS KPJLMX_LSH,开票记录流水号 AS KPJL_LSH,项目名称 AS XM_MC,金额 AS JEXX,备注 AS BZ "
    "FROM 澜州省税收通用发票明细 WHERE 1=2",
    "SELECT 开票记录明细流水号 AS KPJLMX_LSH,开票记录流水号 AS KPJL_LSH,项目名称 AS XM_MC,项目编号 AS XM_BH,"
    "结算项目 AS JSXM,完税证号 AS WSZ_HM,金额 AS JEXX,备注 AS BZ FROM 澜州省建筑安装业发票明细 WHERE 1=2",
    "SELECT 开票记录明细流水号 AS KPJLMX_LSH,开票记录流水号 AS KPJL_LSH,项目名称 AS XM_MC,项目编号 AS XM_BH,"
    "不动产楼牌号 AS BDCLPH,建筑面积 AS JZMJ,套内面积 AS TNMJ,单价 AS DJ,税款性质 AS KXXZ,金额 AS JEXX,备注 AS BZ "
    "FROM 澜州省销售不动产业发票明细 WHERE 1=2",
    "SELECT 开票记录明细流水号 AS KPJLMX_LSH,开票记录流水号 AS KPJL_LSH,承保险种 AS CBXZ,保单（批）号 AS BDH ,"
    "金额 AS JE,款项性质 AS KXSZ,说明 AS SM FROM 澜州省保险业统一网络发票明细 WHERE 1=2",
};

// A declared column type of the local database as the column of an in-memory table.
DataColumn ColumnOfDeclared(const std::string& name, std::string declared)
{
    // Matching ignores case, e.g. "INTEGER" and "Integer" both give an integer column.
    std::transform(declared.begin(), declared.end(), declared.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (declared == "currency")
        return {name, ColumnType::Currency, 4, 19};
    if (declared == "double" || declared == "float" || declared == "real")
        return {name, ColumnType::Float, 0, 15};
    if (declared == "int" || declared == "integer")
        return {name, ColumnType::Integer, 0, 0};
    // Every other type is text. A width in parentheses is read, e.g. "varchar(30)" gives 30 and
    // "numeric(18,2)" gives 18; no parenthesis gives width 0.
    const std::size_t open = declared.find('(');
    int width = 0;
    if (open != std::string::npos) {
        const char* first = declared.c_str() + open + 1;
        const auto [end, ec] = std::from_chars(first, declared.c_str() + declared.size(), width);
        // A width not followed by ")" or ",", e.g. "varchar(" or "char(3x)", cannot be described
        // and stops the header.
        if (ec != std::errc() || width < 0 || (*end != ')' && *end != ','))
            throw UploadDocumentError(UploadDocumentError::Part::Header, "字段宽度无法描述：" + name + " " + declared);
    }
    return {name, ColumnType::Text, width, 0};
}

// At most `width` characters of a UTF-8 text (0: no limit).
std::string Cut(const std::string& text, int width)
{
    // Width counts characters, not bytes, e.g. width 2 on "中文字" gives "中文".
    if (width <= 0)
        return text;
    std::size_t at = 0;
    // Each step passes one lead byte and then its continuation bytes, so a character is never
    // split.
    for (int chars = 0; at < text.size() && chars < width; ++chars) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

using Cells = std::vector<std::optional<std::string>>;

// A value for a column of the data set: cut to its width; a number column takes numbers only.
std::string ColumnValue(const DataColumn& column, const std::string& value)
{
    // Only a non-empty value of a float column is checked with ParseFen; an empty one passes as
    // is.
    if (column.type == ColumnType::Float && !value.empty() && !ParseFen(value))
        throw KeyTextError("离线开票信息的数值不正确：" + column.name);
    return Cut(value, column.size);
}

void Put(const DataSet& table, Cells& cells, const std::string& name, const std::string& value)
{
    // A name the data set lacks is skipped without error.
    const int at = table.ColumnIndex(name);
    if (at >= 0)
        cells[static_cast<std::size_t>(at)] = ColumnValue(table.Columns()[static_cast<std::size_t>(at)], value);
}

void AppendCells(DataSet& table, const Cells& cells)
{
    // Absent cells stay nullopt, so an unset column stays distinct from an empty one.
    std::vector<std::optional<std::string_view>> views(cells.begin(), cells.end());
    table.AppendRow(views);
}

// ---- the document --------------------------------------------------------------------------

class DocumentWriter {
public:
    explicit DocumentWriter(Prompter& prompter) : prompter_(prompter)
    {
        // The declaration names GBK, matching the bytes that Row stores in the attributes.
        pugi::xml_node declaration = doc_.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "GBK";
        root_ = doc_.append_child("xml");
        root_.append_attribute("name") = "TAX_OFF_FP";
        // Attribute names are c followed by the column position; 64 are made up front, and Id adds
        // more when a table is wider.
        for (int i = 0; i < 64; ++i)
            ids_.push_back("c" + std::to_string(i));
    }

    pugi::xml_node Root() const { return root_; }

    // One fs element per table, with one f per column whose id is the attribute name used in that
    // table's rows.
    void Structure(const char* table, const std::vector<DataColumn>& columns)
    {
        pugi::xml_node fs = root_.append_child("fs");
        fs.append_attribute("tableName") = table;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const WireType wire = WireTypeOf(columns[i]);
            pugi::xml_node f = fs.append_child("f");
            f.append_attribute("id") = Id(i);
            f.append_attribute("name") = columns[i].name.c_str();
            f.append_attribute("type") = wire.type;
            f.append_attribute("size") = wire.size;
            f.append_attribute("scale") = wire.scale;
        }
    }

    // False when a value stops the document.
    bool Row(pugi::xml_node element, const DataSet& table, std::size_t row)
    {
        for (std::size_t c = 0; c < table.Columns().size(); ++c) {
            const std::string_view value = table.View(row, c);
            // An apostrophe stops the whole document; the warning is the only notice the user
            // gets.
            if (value.find('\'') != std::string_view::npos) {
                prompter_.ShowWarning(IllegalCharacterText + std::string(value));
                return false;
            }
            gbk_.clear();
            // A value that cannot be written in GBK is warned about and left out, and the row goes
            // on without that attribute.
            if (!AppendGbk(value, gbk_)) {
                prompter_.ShowWarning(IllegalCharacterText + std::string(value));
                continue;
            }
            // Passes the GBK bytes with their length, so they are stored unchanged.
            element.append_attribute(Id(c)).set_value(gbk_.data(), gbk_.size());
        }
        return true;
    }

    std::string Save()
    {
        struct Collect : pugi::xml_writer {
            std::string text;
            void write(const void* data, std::size_t size) override
            {
                text.append(static_cast<const char*>(data), size);
            }
        } out;
        // The values are GBK bytes already; "UTF-8" output passes them through unchanged.
        doc_.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        // format_no_declaration leaves the declaration node as doc_ holds it, rather than one
        // pugixml would add.
        return std::move(out.text);
    }

private:
    const char* Id(std::size_t column)
    {
        while (ids_.size() <= column)
            ids_.push_back("c" + std::to_string(ids_.size()));
        return ids_[column].c_str();
    }

    Prompter& prompter_;
    pugi::xml_document doc_;
    pugi::xml_node root_;
    std::vector<std::string> ids_;
    std::string gbk_;
};

// The detail rows of each record, by record serial, for one detail data set.
std::unordered_map<std::string_view, std::vector<std::size_t>> RowsByRecord(const DataSet& detail)
{
    std::unordered_map<std::string_view, std::vector<std::size_t>> rows;
    // Keys are views into the detail data set, so the map is valid only while that data set lives
    // unchanged. Rows keep their data-set order within each record.
    const int serial = detail.ColumnIndex("KPJL_LSH");
    for (std::size_t row = 0; row < detail.RowCount(); ++row)
        rows[detail.View(row, static_cast<std::size_t>(serial))].push_back(row);
    return rows;
}

using DetailRowsByRecord = std::array<std::unordered_map<std::string_view, std::vector<std::size_t>>, 4>;

// The "subrs" of a main row: the detail rows of its record, in the table of its kind. False when a
// value stops the document.
bool WriteDetailRows(DocumentWriter& writer, pugi::xml_node mainr, const UploadDataSets& data,
                     const DetailRowsByRecord& byRecord, std::size_t row)
{
    // A kind with no detail layout gets no subrs element at all.
    const auto layout = UploadDetailOf(data.main.Text(row, "FPZL_DM"));
    if (!layout)
        return true;
    pugi::xml_node subrs = mainr.append_child("subrs");
    subrs.append_attribute("tableName") = DetailLayouts()[*layout].table;
    const auto serial = static_cast<std::size_t>(data.main.ColumnIndex("KPJL_LSH"));
    const auto lines = byRecord[*layout].find(data.main.View(row, serial));
    // A kind with a layout but no detail lines still gets an empty subrs element.
    if (lines == byRecord[*layout].end())
        return true;
    for (std::size_t line : lines->second)
        if (!writer.Row(subrs.append_child("subr"), data.details[*layout], line))
            return false;
    return true;
}

// A file of the owner alone, written under a new name of its own and renamed into place.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::string part = path.string() + ".XXXXXX";
    // mkostemp replaces the six X characters with a unique name and creates the file readable and
    // writable by its owner only.
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("无法写入" + path.filename().string());
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a write of 0 bytes or any other error stops
        // the loop as a failure.
        written = put > 0 || (put < 0 && errno == EINTR);
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    // A failing close also counts as a failed write.
    written = ::close(fd) == 0 && written;
    // rename puts the complete file in place in one step; on any failure the temporary file is
    // removed.
    if (!written || ::rename(part.c_str(), path.c_str()) != 0) {
        ::unlink(part.c_str());
        throw std::runtime_error("无法写入" + path.filename().string());
    }
}

struct ZipCloser {
    // zip_discard frees an archive without writing it, for the paths that throw before zip_close
    // succeeds.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// libzip writes the archive under a temporary name and renames it when it is complete.
void Zip(const std::filesystem::path& zipPath, const std::filesystem::path& xmlPath, const std::string& xml)
{
    std::error_code ec;
    // An old archive is removed first; a failure to remove it is ignored.
    std::filesystem::remove(zipPath, ec);
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive)
        throw std::runtime_error("zip_open " + std::to_string(error));
    // freep 0 leaves the buffer with xml, which must stay alive until zip_close reads it.
    zip_source_t* source = zip_source_buffer(archive.get(), xml.data(), xml.size(), 0);
    if (!source)
        throw std::runtime_error(zip_strerror(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), UploadXmlName, source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        // A source that zip_file_add did not take is still the caller's to free.
        zip_source_free(source);
        throw std::runtime_error(zip_strerror(archive.get()));
    }
    struct stat written {};
    // The entry takes the XML file's modification time when that file can be stat'ed; otherwise
    // the default is kept.
    if (::stat(xmlPath.c_str(), &written) == 0)
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), written.st_mtime, 0);
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error(zip_strerror(archive.get()));
    // zip_close has freed the archive, so the pointer is released to keep ZipCloser from
    // discarding it again.
    archive.release();
    // It stays in the program folder, and it holds the taxpayer's invoices.
    if (::chmod(zipPath.c_str(), S_IRUSR | S_IWUSR) != 0)
        throw std::runtime_error("无法设置" + zipPath.filename().string() + "的权限");
}

} // namespace

// ---- the data sets ---------------------------------------------------------------------------

UploadDataSets::UploadDataSets()
{
    // Every data set gets its columns before any row is appended.
    main.Define(MainColumns());
    for (std::size_t i = 0; i < details.size(); ++i)
        details[i].Define(DetailLayouts()[i].columns);
}

// Returns the index of the first layout listing the kind, e.g. "0003012" gives 3, and nullopt for
// a kind with no detail table.
std::optional<std::size_t> UploadDetailOf(const std::string& kindCode)
{
    for (std::size_t i = 0; i < DetailLayouts().size(); ++i) {
        const auto& kinds = DetailLayouts()[i].kinds;
        if (std::find(kinds.begin(), kinds.end(), kindCode) != kinds.end())
            return i;
    }
    return std::nullopt;
}

void AppendUploadRecord(UploadDataSets& data, const std::string& recordText)
{
    std::string clean = CleanKeyText(recordText);
    // A trailing "@@" is removed as two characters before the fields are split.
    if (clean.ends_with(keytext::Record))
        clean = DropLastChars(clean, 2);
    // A separator inside a value shows as a part too many: such a record is not sent with its
    // values shifted into other columns.
    const std::vector<std::string> f = SplitKeyText(clean, keytext::Field);
    if (f.size() != 14)
        throw KeyTextError("离线开票信息的字段数不正确");
    // f[9] holds three CA values separated by "&&".
    const std::vector<std::string> ca = SplitKeyText(f[9], "&&");
    // f[8] holds the main fields separated by "%%", followed by one last part with the detail
    // lines.
    const std::vector<std::string> part = SplitKeyText(f[8], "%%");
    if (part.size() != KeyInvoiceRecord::MainFields.size() + 1)
        throw KeyTextError("离线开票信息主表的字段数不正确");
    if (ca.size() != 3)
        throw KeyTextError("离线开票信息的CA信息不正确");

    Cells main(data.main.Columns().size());
    for (std::size_t i = 0; i < KeyInvoiceRecord::MainFields.size(); ++i)
        Put(data.main, main, KeyInvoiceRecord::MainFields[i], part[i]);
    // These are put after MainFields, so when a name appears in both, this value wins. YS_FP_HM is
    // prefixed with eight zeros before LastChars takes 8, and part[2] fills both LRRY_DM and
    // XGRY_DM.
    const std::pair<const char*, std::string> fields[] = {
        {"FPZL_DM", f[0]}, {"YS_FP_DM", f[1]}, {"YS_FP_HM", LastChars("00000000" + f[2], 8)}, {"JMM", f[3]},
        {"JEXX", f[4]},    {"KP_RQ", f[5]},    {"CA_YZ", ca[0]}, {"CA_YQ", ca[1]}, {"CA_XLH", ca[2]},
        {"FWM", f[10]},    {"CXM", f[11]},     {"JD_FP_DM", f[12]}, {"JD_FP_HM", f[13]},
        {"LRRY_DM", part[2]}, {"XGRY_DM", part[2]}};
    for (const auto& [name, value] : fields)
        Put(data.main, main, name, value);

    const std::string& detailPart = part[KeyInvoiceRecord::MainFields.size()];
    const std::optional<std::size_t> layout = UploadDetailOf(f[0]);
    std::vector<Cells> lines;
    // Detail lines are separated by "$$" and their values by "##", named by KeyLineFields for the
    // kind; an empty detail part gives no lines.
    if (layout && !detailPart.empty()) {
        DataSet& detail = data.details[*layout];
        const std::vector<std::string>& names = KeyLineFields(f[0]);
        for (const std::string& line : SplitKeyText(detailPart, "$$")) {
            const std::vector<std::string> values = SplitKeyText(line, "##");
            // Lines are numbered from 1 in the message, e.g. the third line gives 3.
            if (values.size() != names.size())
                throw KeyTextError("离线开票明细第" + std::to_string(lines.size() + 1) + "行的字段数不正确");
            Cells cells(detail.Columns().size());
            for (std::size_t i = 0; i < names.size(); ++i)
                Put(detail, cells, names[i], values[i]);
            lines.push_back(std::move(cells));
        }
    }
    // Only a record read completely leaves rows behind.
    AppendCells(data.main, main);
    for (const Cells& cells : lines)
        AppendCells(data.details[*layout], cells);
    // The serial is recorded only for a record that was appended, so only those are marked after
    // an accepted upload.
    data.serials.push_back(part[0]);
}

UploadStructure DescribeUploadTables(LocalStore& store)
{
    UploadStructure structure;
    // structure[0] describes the main table and structure[1] to structure[4] the detail tables, in
    // DetailLayouts order.
    for (std::size_t t = 0; t < StructureQueries.size(); ++t)
        for (const auto& [name, declared] : store.DescribeColumns(StructureQueries[t]))
            structure[t].push_back(ColumnOfDeclared(name, declared));
    return structure;
}

std::optional<std::string> BuildUploadXml(const UploadDataSets& data, const UploadStructure& structure,
                                          Prompter& prompter)
{
    DocumentWriter writer(prompter);
    try {
        writer.Structure("TmainTable", structure[0]);
        for (std::size_t i = 0; i < DetailLayouts().size(); ++i)
            writer.Structure(DetailLayouts()[i].table, structure[i + 1]);
    } catch (const std::exception& e) {
        // Any failure while writing the structure is reported as a header failure.
        throw UploadDocumentError(UploadDocumentError::Part::Header, e.what());
    }

    DetailRowsByRecord byRecord;
    for (std::size_t i = 0; i < byRecord.size(); ++i)
        byRecord[i] = RowsByRecord(data.details[i]);

    pugi::xml_node mainrs = writer.Root().append_child("mainrs");
    mainrs.append_attribute("tableName") = "TmainTable";
    for (std::size_t row = 0; row < data.main.RowCount(); ++row) {
        pugi::xml_node mainr = mainrs.append_child("mainr");
        // nullopt means a value stopped the document; its warning has already been shown.
        if (!writer.Row(mainr, data.main, row))
            return std::nullopt;
        try {
            if (!WriteDetailRows(writer, mainr, data, byRecord, row))
                return std::nullopt;
        } catch (const std::exception& e) {
            // A failure among the detail rows is reported as a subtable failure.
            throw UploadDocumentError(UploadDocumentError::Part::SubTable, e.what());
        }
    }
    return writer.Save();
}

void WriteUploadArchive(const std::string& folder, const std::string& xml)
{
    const std::filesystem::path xmlPath = std::filesystem::path(folder) / UploadXmlName;
    std::error_code ec;
    try {
        // The XML file is written first and zipped with its modification time. It is removed
        // afterwards whether or not zipping succeeds, so only the archive stays.
        WriteFile(xmlPath, xml);
        Zip(std::filesystem::path(folder) / UploadZipName, xmlPath, xml);
    } catch (...) {
        std::filesystem::remove(xmlPath, ec);
        throw;
    }
    std::filesystem::remove(xmlPath, ec);
}

// ---- the upload ------------------------------------------------------------------------------

namespace {

// The information line of a document that could not be built.
std::string DocumentFailureLine(const std::exception& e)
{
    // Other exceptions get the general line; an UploadDocumentError picks its line by the part
    // that failed.
    const auto* failed = dynamic_cast<const UploadDocumentError*>(&e);
    if (!failed)
        return "★上传离线发票生成报文错误，请检查数据！  --";
    return failed->part == UploadDocumentError::Part::Header ? "★生成报文头异常！  --" : "★生成报文子表数据异常！  --";
}

} // namespace

void OfflineUpload::Line(const std::string& text) const
{
    // Every information line ends with the clock's current date and time.
    p_.prompter.InfoLine(text + DateTimeText(p_.clock.Now()));
}

std::string OfflineUpload::ZipPath() const
{
    return (std::filesystem::path(p_.login.ProgramDir) / UploadZipName).string();
}

bool OfflineUpload::loadPendingRecords()
{
    // False when the key is not ready, the serial query fails, or nothing is pending.
    if (!p_.key.ensureReady() || !p_.key.getWscLSH() || p_.key.RecordSerials().empty())
        return false;
    // Each call starts from empty data sets, so records from an earlier call are never sent twice.
    data_ = UploadDataSets();
    unreadable_.clear();
    for (const std::string& serial : p_.key.RecordSerials()) {
        const std::string record = p_.key.getWscKp(serial);
        // A serial whose record comes back empty is skipped without a note.
        if (record.empty())
            continue;
        try {
            AppendUploadRecord(data_, record);
        } catch (const std::exception& e) {
            Line("★将离线开票记录保持到ClientDataset失败！  --");
            p_.log.Write("ukeyUnit", serial + "：" + e.what(), "将离线开票记录保持到ClientDataset异常：");
            const std::vector<std::string> f = SplitKeyText(CleanKeyText(record), keytext::Field);
            // Keeps the serial, the code and number from fields 1 and 2 when the record has more
            // than two fields, and the error. The other records still load.
            unreadable_.push_back({serial, f.size() > 2 ? f[1] + f[2] : std::string(), e.what()});
        }
    }
    // True only when at least one record was read completely.
    return data_.main.RowCount() > 0;
}

bool OfflineUpload::buildUploadDocument()
{
    UploadStructure structure;
    try {
        // A failure to describe a column gets the header or general line; any other failure gets
        // the structure line.
        structure = DescribeUploadTables(p_.store);
    } catch (const UploadDocumentError& e) {
        Line(DocumentFailureLine(e));
        p_.log.Write(LogTag, e.what());
        return false;
    } catch (const std::exception& e) {
        Line("★生成报文表结构异常！  --");
        p_.log.Write(LogTag, e.what());
        return false;
    }
    std::optional<std::string> xml;
    try {
        xml = BuildUploadXml(data_, structure, p_.prompter);
    } catch (const std::exception& e) {
        Line(DocumentFailureLine(e));
        p_.log.Write(LogTag, e.what());
        return false;
    }
    // A document stopped by a value has already warned the user, so no further line is shown.
    if (!xml)
        return false;
    try {
        WriteUploadArchive(p_.login.ProgramDir, *xml);
    } catch (const std::exception& e) {
        Line("★压缩文件失败！  --");
        p_.log.Write(LogTag, e.what());
        return false;
    }
    return true;
}

UploadResult OfflineUpload::sendUpload()
{
    // Cleared first, so a reply from an earlier call is never read after a NotSent or failed send.
    reply_.clear();
    if (!p_.key.ensureReady() || !buildUploadDocument())
        return UploadResult::NotSent;

    ApplyProxySetup(p_.client, p_.config);
    p_.client.readTimeoutMs = UploadTimeoutMs;
    CaCertificateReader certificates(p_.ca);
    const std::string url = RequestBuilder(p_.login, p_.prompter, p_.clock, &certificates)
                                .Full({p_.login.ServerUrl, p_.login.NSRLSH, p_.login.FYHH, p_.login.UrlUserType,
                                       Command, p_.login.Password});
    // An empty URL means the request could not be built; nothing is sent.
    if (url.empty())
        return UploadResult::NotSent;
    try {
        // Posts the archive that buildUploadDocument just left in the program folder.
        reply_ = reply::Decode(p_.client.PostFile(url, ZipPath()));
    } catch (const std::exception& e) {
        Line(UploadFailedLine);
        p_.log.Write(LogTag, e.what());
        return UploadResult::Failed;
    }
    if (!reply_.starts_with(AcceptedMark)) {
        Line(UploadFailedLine);
        return UploadResult::Failed;
    }
    FaultPoint("upload-accepted");
    bool allMarked = true;
    for (const std::string& serial : data_.serials)
        allMarked = p_.key.setFpscBj(serial) && allMarked;
    p_.prompter.ShowPlain(reply_);
    return allMarked ? UploadResult::Accepted : UploadResult::Unmarked;
}

} // namespace kvnt
