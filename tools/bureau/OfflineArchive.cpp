/*
 * Reads an uploaded zip that holds only LXSCSJ.xml, a GBK document, and hands each invoice record
 * to the caller's taker as soon as it is parsed. ReadOfflineArchive pulls the entry in chunks,
 * converts whole GBK characters to UTF-8 and feeds them to DocumentReader. The reader screens the
 * raw text with Guard, then lets expat drive Start and End. Column layouts from the fs tables are
 * collected first and give names to the c0, c1, … attributes of mainr and subr rows. The first
 * refusal from any step, including one returned by the taker, stops reading and is returned; an
 * empty result means every record was taken.
 */
#include "OfflineArchive.h"

#include "foundation/TextCodec.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

namespace kvnt::bureau {
namespace {

constexpr const char* EntryName = "LXSCSJ.xml";
// 64 KiB per read, into a buffer on ReadOfflineArchive's stack.
constexpr std::size_t ChunkBytes = 64u << 10;
// Room enough for the five tables of the document and their columns.
constexpr std::size_t MaxTables = 16;
constexpr std::size_t MaxColumns = 64;
constexpr std::size_t MaxDepth = 8;

constexpr const char* NotGbk = "离线发票数据文件必须为GBK编码！";
constexpr const char* BadStructure = "离线发票数据文件的表结构不正确！";

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The one file of the archive, open to be read, or the refusal.
struct Entry {
    // file is declared after archive, so it is destroyed first and the entry is closed before its
    // archive is discarded.
    std::unique_ptr<zip_t, ArchiveCloser> archive;
    std::unique_ptr<zip_file_t, EntryCloser> file;
    std::string refusal;
};

Entry OpenTheOnlyFile(const std::string& zipBytes)
{
    Entry entry;
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the buffer source uses zipBytes without taking it over, so zipBytes must
    // outlive the returned Entry.
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!source) {
        entry.refusal = "上传的文件不是压缩文件！";
        return entry;
    }
    zip_error_init(&error);
    // Once the open succeeds the archive owns the source, so the source is freed here only when
    // the open fails. ZIP_CHECKCONS asks libzip for consistency checks on the archive.
    entry.archive.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!entry.archive) {
        zip_source_free(source);
        entry.refusal = "上传的文件不是压缩文件！";
        return entry;
    }
    // The name is fetched only for a one-entry archive and compared in its raw bytes, so the match
    // is exact, case included.
    const char* name = zip_get_num_entries(entry.archive.get(), 0) == 1
                           ? zip_get_name(entry.archive.get(), 0, ZIP_FL_ENC_RAW)
                           : nullptr;
    if (zip_get_num_entries(entry.archive.get(), 0) != 1)
        entry.refusal = "上传的压缩文件中只能有一个离线发票数据文件！";
    else if (!name || std::strcmp(name, EntryName) != 0)
        entry.refusal = "上传的压缩文件中没有离线发票数据文件LXSCSJ.xml！";
    else if (entry.file.reset(zip_fopen_index(entry.archive.get(), 0, 0)); !entry.file)
        entry.refusal = "离线发票数据文件无法解压！";
    return entry;
}

// How much of `bytes` ends between two GBK characters: a lead byte waits for its second byte.
std::size_t WholeGbkCharacters(const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        // A byte from 0x81 to 0xFE starts a two-byte character, any other byte stands alone. For
        // bytes 41 B0 the result is 1, and B0 waits for the next chunk; second bytes are not
        // checked here.
        const std::size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
        if (at + width > bytes.size())
            break;
        at += width;
    }
    return at;
}

bool IsGbk(const char* declared)
{
    // A declaration without an encoding counts as not GBK; case is ignored, so "gbk" passes.
    std::string text(declared ? declared : "");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text == "GBK";
}

// Upper-case letters, digits and "_", as the upload's column names are; no other name is kept.
bool PlainColumnName(const std::string& name)
{
    // At most 32 characters; a rejected name leaves an empty slot, so ReadRow drops that column's
    // values.
    return !name.empty() && name.size() <= 32 && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                                     std::string::npos;
}

const char* Attribute(const XML_Char** attributes, const char* name)
{
    // A missing attribute gives "", so callers compare and look up without null checks.
    for (; attributes[0]; attributes += 2) {
        if (std::strcmp(attributes[0], name) == 0)
            return attributes[1];
    }
    return "";
}

// The attributes c0, c1, ... of a row as values of the table's columns.
OfflineRecord::Row ReadRow(const XML_Char** attributes, const std::vector<std::string>& names)
{
    OfflineRecord::Row values;
    for (; attributes[0]; attributes += 2) {
        const std::string name = attributes[0];
        // Only "c" followed by one to three digits is read, so indexes run from 0 to 999 and stoul
        // cannot overflow. Other attributes and indexes past the table's columns are skipped, and
        // a repeated column name keeps the later value.
        if (name.size() < 2 || name.size() > 4 || name[0] != 'c' ||
            name.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        const std::size_t index = std::stoul(name.substr(1));
        if (index < names.size() && !names[index].empty())
            values[names[index]] = attributes[1];
    }
    return values;
}

// The document as a stream of UTF-8 parts: expat calls back element by element, and every
// finished record goes to the taker.
class DocumentReader {
public:
    // The encoding given to expat here overrides the one the document declares, because the GBK
    // bytes are converted to UTF-8 before feeding; the declared encoding is only recorded in gbk_.
    explicit DocumentReader(const OfflineRecordTaker& take) : parser_(XML_ParserCreate("UTF-8")), take_(take)
    {
        XML_SetUserData(parser_.get(), this);
        XML_SetXmlDeclHandler(parser_.get(), [](void* self, const XML_Char*, const XML_Char* encoding, int) {
            static_cast<DocumentReader*>(self)->gbk_ = IsGbk(encoding);
        });
        XML_SetElementHandler(
            parser_.get(),
            [](void* self, const XML_Char* name, const XML_Char** attributes) {
                static_cast<DocumentReader*>(self)->Start(name, attributes);
            },
            [](void* self, const XML_Char*) { static_cast<DocumentReader*>(self)->End(); });
    }

    // The next part of the document; false once it is refused (Refusal says why).
    bool Feed(const std::string& utf8, bool last)
    {
        // Guard sees each part before expat does. A refusal set by a handler through Refuse is
        // kept over expat's generic error, which is why refusal_ is tested again after XML_Parse
        // fails.
        if (refusal_.empty())
            Guard(utf8);
        if (refusal_.empty() &&
            XML_Parse(parser_.get(), utf8.data(), static_cast<int>(utf8.size()), last) != XML_STATUS_OK &&
            refusal_.empty())
            refusal_ = "离线发票数据文件不是正确的XML文档！";
        // A document with no mainrs naming a known table is refused only once its last part is in.
        if (refusal_.empty() && last && !mainTable_)
            refusal_ = "离线发票数据文件缺少主表数据！";
        return refusal_.empty();
    }
    const std::string& Refusal() const { return refusal_; }

private:
    // From a handler: stops the parser.
    void Refuse(const std::string& why)
    {
        if (refusal_.empty())
            refusal_ = why;
        // Stopping without resume makes the running XML_Parse return an error, and Feed then keeps
        // this refusal.
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // Markup the document never holds (a document type, which would bring entities, comments,
    // sections, instructions after the declaration) and runs too long for any tag: refused
    // before expat would buffer them.
    void Guard(const std::string& utf8)
    {
        for (char c : utf8) {
            // fed_ counts every character fed so far, so "<?" passes only at the very start of the
            // document, where the declaration is. afterLess_ and run_ persist across parts, so
            // markup split between chunks is still caught. run_ counts characters since the last
            // "<".
            if (afterLess_ && (c == '!' || (c == '?' && fed_ != 1))) {
                refusal_ = "离线发票数据文件中有不允许的内容！";
                return;
            }
            afterLess_ = c == '<';
            run_ = afterLess_ ? 0 : run_ + 1;
            ++fed_;
            if (run_ > MaxOfflineRunBytes) {
                refusal_ = "离线发票数据文件中有过长的内容！";
                return;
            }
        }
    }

    void Start(const std::string& name, const XML_Char** attributes)
    {
        path_.push_back(name);
        // The element that goes past MaxDepth is refused.
        if (path_.size() > MaxDepth)
            return Refuse(BadStructure);
        if (path_.size() == 1) {
            // Expat reports the declaration before the root element, so gbk_ is settled by now.
            if (!gbk_)
                return Refuse(NotGbk);
            if (name != "xml" || std::strcmp(Attribute(attributes, "name"), "TAX_OFF_FP") != 0)
                return Refuse("离线发票数据文件不是TAX_OFF_FP报文！");
        } else if (Under({"xml"}, "fs")) {
            // A table defined again replaces its columns, while new table names stop at MaxTables.
            if (tables_.size() == MaxTables && !tables_.count(Attribute(attributes, "tableName")))
                return Refuse(BadStructure);
            filling_ = &tables_[Attribute(attributes, "tableName")];
            filling_->clear();
        } else if (Under({"xml", "fs"}, "f") && filling_) {
            if (filling_->size() == MaxColumns)
                return Refuse(BadStructure);
            const std::string column = Attribute(attributes, "name");
            filling_->push_back(PlainColumnName(column) ? column : std::string());
        } else if (Under({"xml"}, "mainrs") && !mainTable_) {
            mainTable_ = Columns(Attribute(attributes, "tableName"));
            if (!mainTable_)
                return Refuse("离线发票数据文件缺少主表数据！");
            inMain_ = true;
        } else if (Under({"xml", "mainrs"}, "mainr") && inMain_) {
            // The limit counts records already finished before a new one starts.
            if (records_ == MaxOfflineRecords)
                return Refuse("一次上传的离线发票过多！");
            record_ = {};
            record_.main = ReadRow(attributes, *mainTable_);
            // Resetting lineTable_ lets each record's first subrs name its own detail table; later
            // subrs of the same record are ignored.
            lineTable_.reset();
        } else if (Under({"xml", "mainrs", "mainr"}, "subrs") && inMain_ && !lineTable_) {
            record_.detailTable = Attribute(attributes, "tableName");
            lineTable_ = Columns(record_.detailTable);
            if (!lineTable_)
                return Refuse("离线发票数据文件缺少明细表结构！");
        } else if (Under({"xml", "mainrs", "mainr", "subrs"}, "subr") && inMain_ && lineTable_) {
            if (record_.lines.size() == MaxOfflineLines)
                return Refuse("离线发票的明细过多！");
            record_.lines.push_back(ReadRow(attributes, *lineTable_));
        }
    }

    void End()
    {
        if (!refusal_.empty())
            return;  // a stopped parser may still close the element it stopped in
        // Closing fs ends column collection, closing mainrs ends record reading, and closing a
        // mainr hands the finished record to the taker.
        if (path_.size() == 2 && path_.back() == "fs")
            filling_ = nullptr;
        if (path_.size() == 2 && path_.back() == "mainrs")
            inMain_ = false;
        if (inMain_ && path_.size() == 3 && path_.back() == "mainr") {
            ++records_;
            // A refusal from the taker stops the parser like any other.
            if (std::string refusal = take_(record_); !refusal.empty())
                Refuse(refusal);
        }
        path_.pop_back();
    }

    // The element is `name` with the parents `parents` from the root down.
    bool Under(std::initializer_list<const char*> parents, const char* name) const
    {
        // Depth must match exactly: ({"xml"}, "fs") holds only for an fs directly under the root.
        if (path_.size() != parents.size() + 1 || path_.back() != name)
            return false;
        return std::equal(parents.begin(), parents.end(), path_.begin());
    }

    std::optional<std::vector<std::string>> Columns(const std::string& table) const
    {
        const auto found = tables_.find(table);
        return found == tables_.end() ? std::nullopt : std::optional(found->second);
    }

    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    const OfflineRecordTaker& take_;
    std::string refusal_;
    bool gbk_ = false;
    std::size_t fed_ = 0, run_ = 0;
    bool afterLess_ = false;
    std::vector<std::string> path_;
    std::map<std::string, std::vector<std::string>> tables_;
    std::vector<std::string>* filling_ = nullptr;
    std::optional<std::vector<std::string>> mainTable_, lineTable_;
    bool inMain_ = false;
    OfflineRecord record_;
    std::size_t records_ = 0;
};

} // namespace

std::string ReadOfflineArchive(const std::string& zipBytes, const OfflineRecordTaker& take)
{
    Entry entry = OpenTheOnlyFile(zipBytes);
    if (!entry.refusal.empty())
        return entry.refusal;
    DocumentReader reader(take);
    std::string pending;  // GBK bytes read but not yet converted: a character's first byte
    std::size_t unpacked = 0;
    for (;;) {
        // Read no further than the limit, whatever sizes the archive announces.
        char buffer[ChunkBytes];
        const zip_int64_t got = zip_fread(entry.file.get(), buffer, sizeof buffer);
        if (got < 0)
            return "离线发票数据文件无法解压！";
        unpacked += static_cast<std::size_t>(got);
        // The limit applies to decompressed bytes actually read, so an archive that expands past
        // MaxOfflineXmlBytes is refused as soon as the running total crosses it.
        if (unpacked > MaxOfflineXmlBytes)
            return "离线发票数据文件过大！";
        pending.append(buffer, static_cast<std::size_t>(got));
        // On the final read (got 0) every pending byte is converted, so a lone trailing lead byte
        // reaches GbkToUtf8 instead of waiting.
        const std::size_t whole = got == 0 ? pending.size() : WholeGbkCharacters(pending);
        std::string utf8;
        try {
            utf8 = GbkToUtf8(pending.substr(0, whole));
        } catch (const std::exception&) {
            // Any conversion failure is reported as the file not being GBK.
            return NotGbk;
        }
        pending.erase(0, whole);
        // The final Feed passes last=true, so expat and Feed run their end-of-document checks.
        if (!reader.Feed(utf8, got == 0))
            return reader.Refusal();
        if (got == 0)
            return {};
    }
}

} // namespace kvnt::bureau
