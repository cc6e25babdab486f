// Any bytes as a server reply: whatever the one-pass scanner reads, the document reader must read
// the same way. A comment before the document element makes the scanner leave a packet to the
// document reader without changing what the packet says.
#include "foundation/DataSet.h"
#include "server/DataPacket.h"
#include "server/PacketScanner.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string ForDocumentReader(const std::string& packet)
{
    const std::size_t declarationEnd = packet.rfind("<?", 0) == 0 ? packet.find("?>") + 2 : 0;
    const std::size_t root = packet.find('<', declarationEnd);
    return packet.substr(0, root) + "<!---->" + packet.substr(root);
}

bool Same(const kvnt::DataSet& a, const kvnt::DataSet& b)
{
    if (a.tableName != b.tableName || a.RowCount() != b.RowCount() || a.Columns().size() != b.Columns().size())
        return false;
    for (std::size_t c = 0; c < a.Columns().size(); ++c) {
        const kvnt::DataColumn &x = a.Columns()[c], &y = b.Columns()[c];
        if (x.name != y.name || x.type != y.type || x.size != y.size)
            return false;
    }
    for (std::size_t r = 0; r < a.RowCount(); ++r)
        for (std::size_t c = 0; c < a.Columns().size(); ++c)
            if (a.IsNull(r, c) != b.IsNull(r, c) || a.View(r, c) != b.View(r, c))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string packet(reinterpret_cast<const char*>(data), size);

    kvnt::DataSet scanned;
    const kvnt::ScanTarget one{"data", &scanned};
    if (kvnt::ScanPacket(packet, {&one, 1})) {
        kvnt::DataSet read;
        if (!kvnt::ReadOneTablePacket(ForDocumentReader(packet), read) || !Same(scanned, read))
            std::abort();
    }

    kvnt::DataSet main, detail;
    const kvnt::ScanTarget two[] = {{"mainData", &main}, {"subData", &detail}};
    if (kvnt::ScanPacket(packet, two)) {
        kvnt::DataSet mainRead, detailRead;
        if (!kvnt::ReadTwoTablePacket(ForDocumentReader(packet), mainRead, detailRead) || !Same(main, mainRead) ||
            !Same(detail, detailRead))
            std::abort();
    }
    return 0;
}
