#include "server/PacketScanner.h"

#include "server/PacketTable.h"
#include "server/PacketText.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {
namespace {

// The document reader stops at a NUL byte: wherever one could lie unseen — in text and in values
// not decoded (decoding refuses it) — the scan gives up.
bool HasNul(std::string_view text)
{
    return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII names only: the document reader takes more, and decides whatever else comes.
bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Elements inside `xml` nest no deeper than this on the fast path.
constexpr int kMaxDepth = 32;

class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool Document(std::span<const ScanTarget> targets)
    {
        PacketEncoding encoding;
        if (!Declaration(encoding))
            return false;
        SkipSpace();
        std::string_view name;
        bool empty;
        if (!Take('<') || !Name(name) || name != "xml" || !Attributes(Ignore, empty) || empty)
            return false;
        std::vector<bool> read(targets.size());
        if (!Content(name, 1, [&](std::string_view child) -> std::optional<bool> {
                for (std::size_t i = 0; i < targets.size(); ++i)
                    if (!read[i] && child == targets[i].element) {
                        read[i] = true;
                        PacketTableBuilder builder(encoding, *targets[i].table);
                        return Table(child, builder, encoding);
                    }
                return std::nullopt;
            }))
            return false;
        SkipSpace();
        return p_ == end_ && std::find(read.begin(), read.end(), false) == read.end();
    }

private:
    static bool Ignore(std::string_view, std::string_view) { return true; }

    bool At(std::string_view literal) const
    {
        if (static_cast<std::size_t>(end_ - p_) < literal.size())
            return false;
        for (std::size_t i = 0; i < literal.size(); ++i)  // short literals: a call would cost more
            if (p_[i] != literal[i])
                return false;
        return true;
    }

    bool Take(std::string_view literal)
    {
        if (!At(literal))
            return false;
        p_ += literal.size();
        return true;
    }

    bool Take(char c) { return Take(std::string_view(&c, 1)); }

    // True when any white space was skipped.
    bool SkipSpace()
    {
        const char* const start = p_;
        while (p_ < end_ && IsSpace(*p_))
            ++p_;
        return p_ != start;
    }

    bool Name(std::string_view& name)
    {
        const char* const start = p_;
        if (p_ == end_ || !IsNameStart(*p_))
            return false;
        while (++p_ < end_ && IsNameChar(*p_)) {
        }
        name = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }

    // name S? = S? "value" or 'value'; the value as it stands between its quotes.
    bool Attribute(std::string_view& name, std::string_view& value)
    {
        if (!Name(name))
            return false;
        SkipSpace();
        if (!Take('='))
            return false;
        SkipSpace();
        if (p_ == end_ || (*p_ != '"' && *p_ != '\''))
            return false;
        const char quote = *p_++;
        const void* close = std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_));
        if (!close)
            return false;
        value = std::string_view(p_, static_cast<std::size_t>(static_cast<const char*>(close) - p_));
        p_ = static_cast<const char*>(close) + 1;
        return !HasNul(value);
    }

    // The attributes of a start tag after its name, through its ">" or "/>" (then `empty`).
    // `take(name, value)` sees each one in order and may refuse it.
    template <typename OnAttribute>
    bool Attributes(OnAttribute&& take, bool& empty)
    {
        for (;;) {
            const bool spaced = SkipSpace();
            if (Take('>')) {
                empty = false;
                return true;
            }
            if (Take("/>")) {
                empty = true;
                return true;
            }
            std::string_view name, value;
            if (!spaced || !Attribute(name, value) || !take(name, value))
                return false;
        }
    }

    bool EndTag(std::string_view element)
    {
        std::string_view name;
        if (!Take("</") || !Name(name) || name != element)
            return false;
        SkipSpace();
        return Take('>');
    }

    // "<?xml" with its attributes up to the first "?>", as the document reader takes it; a packet
    // without one is UTF-8.
    bool Declaration(PacketEncoding& encoding)
    {
        std::string_view declared;
        if (!At("<?"))
            return EncodingFromDeclaration(declared, encoding);
        if (Take("<?xml?>"))
            return EncodingFromDeclaration(declared, encoding);
        if (!Take("<?xml") || p_ == end_ || !IsSpace(*p_))
            return false;
        const std::size_t close = std::string_view(p_, static_cast<std::size_t>(end_ - p_)).find("?>");
        if (close == std::string_view::npos)
            return false;
        Scanner inside(std::string_view(p_, close));
        p_ += close + 2;
        bool encodingSeen = false;
        while (inside.SkipSpace() && inside.p_ != inside.end_) {
            std::string_view name, value;
            if (!inside.Attribute(name, value))
                return false;
            if (name == "encoding" && !encodingSeen) {
                declared = value;
                encodingSeen = true;
            }
        }
        return inside.p_ == inside.end_ && EncodingFromDeclaration(declared, encoding);
    }

    // What lies between an element's start tag and its end tag: text and elements of plain text.
    // `child(name)` reads a child element whose start tag is open up to its name, or gives
    // nullopt to have it read as plain.
    template <typename Child>
    bool Content(std::string_view element, int depth, Child&& child)
    {
        for (;;) {
            const auto open = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_)));
            if (!open || HasNul(std::string_view(p_, static_cast<std::size_t>(open - p_))))
                return false;
            p_ = open;
            if (At("</"))
                return EndTag(element);
            std::string_view name;
            if (!Take('<') || !Name(name))
                return false;  // comments, processing instructions, sections: the document reader's
            const std::optional<bool> read = child(name);
            if (read ? !*read : !PlainElement(name, depth + 1))
                return false;
        }
    }

    bool PlainElement(std::string_view name, int depth)
    {
        bool empty;
        if (depth > kMaxDepth || !Attributes(Ignore, empty))
            return false;
        return empty || Content(name, depth, [](std::string_view) { return std::optional<bool>(); });
    }

    // "<name" of a child that must come next, and whether it is empty ("<name .../>").
    template <typename OnAttribute>
    bool ChildStart(std::string_view element, OnAttribute&& take, bool& empty)
    {
        std::string_view name;
        SkipSpace();
        return Take('<') && Name(name) && name == element && Attributes(take, empty);
    }

    bool Table(std::string_view element, PacketTableBuilder& builder, PacketEncoding encoding)
    {
        std::optional<std::string_view> tableName, flag;
        bool empty;
        if (!Attributes(
                [&](std::string_view name, std::string_view value) {
                    KeepFirst(name, value, "tbname", tableName);
                    KeepFirst(name, value, "flag", flag);
                    return true;
                },
                empty) ||
            empty || !builder.Start(tableName, flag) || !Columns(builder) || !builder.CreateTable() ||
            !Rows(builder, encoding))
            return false;
        SkipSpace();
        return EndTag(element);
    }

    static void KeepFirst(std::string_view name, std::string_view value, std::string_view wanted,
                          std::optional<std::string_view>& kept)
    {
        if (!kept && name == wanted)
            kept = value;
    }

    bool Columns(PacketTableBuilder& builder)
    {
        bool empty;
        if (!ChildStart("fs", Ignore, empty))
            return false;
        while (!empty) {
            SkipSpace();
            if (At("</"))
                return EndTag("fs");
            std::optional<std::string_view> name, type, size;
            bool emptyF;
            if (!ChildStart("f",
                            [&](std::string_view n, std::string_view value) {
                                KeepFirst(n, value, "name", name);
                                KeepFirst(n, value, "type", type);
                                KeepFirst(n, value, "size", size);
                                return true;
                            },
                            emptyF) ||
                !emptyF || !builder.AddColumn(name, type, size))
                return false;
        }
        return true;
    }

    bool Rows(PacketTableBuilder& builder, PacketEncoding encoding)
    {
        bool empty;
        if (!ChildStart("rs", Ignore, empty))
            return false;
        std::vector<std::string> prefixes;  // " c0=", " c1=", ...: how written rows spell their cells
        for (std::size_t i = 0; i < builder.ColumnCount(); ++i)
            prefixes.push_back(" c" + std::to_string(i) + "=");
        const auto cell = [&](std::string_view name, std::string_view value) { return builder.Cell(name, value); };
        while (!empty) {
            SkipSpace();
            if (At("</"))
                return EndTag("rs");
            const char* const row = p_;
            if (Take("<r") && WrittenRow(builder, prefixes, encoding))
                continue;
            p_ = row;  // any other spelling, or an error, gets the full reading
            bool emptyR;
            if (!ChildStart("r", cell, emptyR) || !emptyR || !builder.EndRow())
                return false;
        }
        return true;
    }

    // A row spelt as rows are written: <r c0="..." c1="..." .../>, every cell decoded as it is met.
    bool WrittenRow(PacketTableBuilder& builder, const std::vector<std::string>& prefixes, PacketEncoding encoding)
    {
        // No value holds '<', so the row ends before the next one: room enough for its texts.
        const void* next = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        const char* const bound = next ? static_cast<const char*>(next) : end_;
        char* out = builder.RowText(kMaxTextGrowth * static_cast<std::size_t>(bound - p_));
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (!Take(prefixes[i]) || p_ == bound || (*p_ != '"' && *p_ != '\''))
                return false;
            const char quote = *p_++;
            out = DecodeAttributeValue(p_, bound, quote, encoding, out);
            if (!out || p_ == bound)
                return false;
            ++p_;
            builder.CellEnd(i, out);
        }
        SkipSpace();
        return Take("/>") && builder.AddDecodedRow();
    }

    const char* p_;
    const char* end_;
};

} // namespace

bool ScanPacket(std::string_view packet, std::span<const ScanTarget> targets)
{
    try {
        return Scanner(packet).Document(targets);
    } catch (const std::exception&) {
        return false;  // no memory for it, or a column name given twice
    }
}

} // namespace kvnt
