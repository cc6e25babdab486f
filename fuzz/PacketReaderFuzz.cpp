// Any bytes as a server reply: both packet readers must either read them or say no, without
// crashing, and whatever they read must write back as a packet that reads the same.
#include "foundation/DataSet.h"
#include "foundation/Prompter.h"
#include "server/DataPacket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class SilentPrompter : public kvnt::Prompter {
public:
    void ShowPlain(const std::string&) override {}
    void ShowInfo(const std::string&) override {}
    void ShowWarning(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void ShowSystemWarning(const std::string&) override {}
    bool AskConfirm(const std::string&) override { return true; }
    std::string AskInput(const std::string&) override { return {}; }
    void InfoLine(const std::string&) override {}
};

bool SameContent(const kvnt::DataSet& a, const kvnt::DataSet& b)
{
    if (a.RowCount() != b.RowCount() || a.Columns().size() != b.Columns().size())
        return false;
    for (std::size_t r = 0; r < a.RowCount(); ++r)
        for (std::size_t c = 0; c < a.Columns().size(); ++c)
            if (a.Text(r, c) != b.Text(r, c))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string packet(reinterpret_cast<const char*>(data), size);

    kvnt::DataSet table;
    if (kvnt::ReadOneTablePacket(packet, table)) {
        // A table read from the wire writes back (unless a value is refused) and reads the same.
        SilentPrompter prompter;
        const std::string again = kvnt::WriteOneTablePacket(table, table.tableName, "update", prompter);
        kvnt::DataSet back;
        if (!again.empty() && (!kvnt::ReadOneTablePacket(again, back) || !SameContent(table, back)))
            std::abort();
    }

    kvnt::DataSet main, detail;
    kvnt::ReadTwoTablePacket(packet, main, detail);
    return 0;
}
