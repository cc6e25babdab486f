#include "BureauPacket.h"

#include "CollectingPrompter.h"

#include "foundation/Helpers.h"
#include "server/DataPacket.h"

#include <cstdio>
#include <cstdlib>

namespace kvnt::bureau {

DataColumn TextColumn(const char* name, int size)
{
    return {name, ColumnType::Text, size, 0};
}

DataColumn IntegerColumn(const char* name)
{
    return {name, ColumnType::Integer, 0, 0};
}

DataColumn FloatColumn(const char* name)
{
    return {name, ColumnType::Float, 0, 15};
}

DataColumn MoneyColumn(const char* name)
{
    return {name, ColumnType::Currency, 2, 18};
}

std::string YuanText(std::int64_t fen)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(std::llabs(fen) / 100),
                  static_cast<long long>(std::llabs(fen) % 100));
    return text;
}

std::optional<std::int64_t> WholeNumber(const std::string& text)
{
    const std::string t = Trim(text);
    const std::size_t dot = t.find('.');
    const std::string digits = t.substr(0, dot);
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    if (dot != std::string::npos && t.find_first_not_of('0', dot + 1) != std::string::npos)
        return std::nullopt;
    return std::stoll(digits);
}

BureauReply PacketReply(const DataSet& table, const std::string& tableName)
{
    CollectingPrompter prompter;
    std::string packet = WriteOneTablePacket(table, tableName, "query", prompter);
    if (packet.empty())
        return BureauReply::Refusal(prompter.last.empty() ? "数据打包失败！" : prompter.last);
    return BureauReply::Packet(std::move(packet));
}

} // namespace kvnt::bureau
