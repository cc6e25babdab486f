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
    std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(std::llabs(fen) / 100),
                  static_cast<long long>(std::llabs(fen) % 100));
    return text;
}

BureauReply PacketReply(const DataSet& table, const std::string& tableName)
{
    CollectingPrompter prompter;
    std::string packet = WriteOneTablePacket(table, tableName, "query", prompter);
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
    if (!kind || !kind->Issuable())
        kind = FindKind(kind::General);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(*kind));
    return InvoicePacket(main, detail, *kind);
}

namespace {

void AppendRows(DataSet& into, const DataSet& from)
{
    for (std::size_t row = 0; row < from.RowCount(); ++row) {
        const std::size_t at = into.AppendRow();
        for (std::size_t column = 0; column < from.Columns().size(); ++column) {
            const int target = into.ColumnIndex(from.Columns()[column].name);
            if (target >= 0 && !from.IsNull(row, column))
                into.SetText(at, static_cast<std::size_t>(target), from.Text(row, column));
        }
    }
}

} // namespace

BureauReply InvoicesPacket(const std::vector<IssuedInvoice>& invoices, const std::string& kindCode)
{
    if (invoices.empty())
        return NoInvoicePacket(kindCode);
    if (invoices.size() == 1)
        return BureauReply::Packet(invoices.front().packet);
    const InvoiceKind* kind = FindKind(kindCode);
    if (!kind || !kind->Issuable())
        return BureauReply::Refusal("发票种类代码不正确！");
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(*kind));
    for (const IssuedInvoice& invoice : invoices) {
        DataSet oneMain, oneDetail;
        if (!ReadTwoTablePacket(invoice.packet, oneMain, oneDetail))
            return BureauReply::Refusal("发票数据不完整！");
        AppendRows(main, oneMain);
        AppendRows(detail, oneDetail);
    }
    return InvoicePacket(main, detail, *kind);
}

} // namespace kvnt::bureau
