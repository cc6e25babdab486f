/*
 * Shared helpers for the GBK packet replies of commands: column definitions, fen-to-yuan text, and
 * wrappers that turn a packet writer's failure into a refusal carrying the writer's last message.
 */
#include "BureauPacket.h"

#include "CollectingPrompter.h"

#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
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
    // The sign is printed on its own and both parts use the absolute value, so -123450 fen gives
    // "-1234.50" and -5 gives "-0.05".
    std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(std::llabs(fen) / 100),
                  static_cast<long long>(std::llabs(fen) % 100));
    return text;
}

BureauReply PacketReply(const DataSet& table, const std::string& tableName)
{
    CollectingPrompter prompter;
    std::string packet = WriteOneTablePacket(table, tableName, "query", prompter);
    // An empty packet marks failure; the collecting prompter holds the writer's last message, and
    // a fixed text is used when the writer said nothing.
    if (packet.empty())
        return BureauReply::Refusal(prompter.last.empty() ? "数据打包失败！" : prompter.last);
    return BureauReply::Packet(std::move(packet));
}

BureauReply InvoicePacket(const DataSet& main, const DataSet& detail, const InvoiceKind& kind)
{
    CollectingPrompter prompter;
    std::string packet = WriteTwoTablePacket(main, detail, MainPacketTable, std::string(kind.packetDetailTable),
                                             "query", "query", std::nullopt, prompter);
    if (packet.empty())
        return BureauReply::Refusal(prompter.last.empty() ? "数据打包失败！" : prompter.last);
    return BureauReply::Packet(std::move(packet));
}

BureauReply NoInvoicePacket(const std::string& kindCode)
{
    const InvoiceKind* kind = FindKind(kindCode);
    // An unknown or non-issuable kind code falls back to the general kind, so the reply still has
    // a known detail table.
    if (!kind || !kind->Issuable())
        kind = FindKind(kind::General);
    DataSet main, detail;
    // Columns are defined but no rows are appended, so the client gets a well-formed packet with
    // nothing in it.
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(*kind));
    return InvoicePacket(main, detail, *kind);
}

} // namespace kvnt::bureau
