/*
 * Keeps the names the issuing screen remembers in two local-store tables, ordered by insertion
 * (rowid or 流水号) so that the oldest row comes first. Drawers and payers share one table, told
 * apart by a type code; insurance extras are keyed by an attribute. Each Remember call runs its
 * checks, drops and inserts in one LocalStore transaction and returns a RememberChange. The window
 * applies that change to its list, which then stays in step with the store.
 */
#include "invoicing/RememberedNames.h"

#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"

namespace kvnt {

namespace {

constexpr const char* DrawerType = "A";
constexpr const char* PayerType = "B";

bool IsListAttribute(const std::string& attribute)
{
    // Attributes "A" and "B" are lists; any other attribute keeps a single value.
    return attribute == "A" || attribute == "B";
}

} // namespace

std::vector<std::string> RememberedNames::Names(const std::string& type)
{
    std::vector<std::string> names;
    // Ordered by rowid, oldest first, so the first name is the one DropFirst removes.
    for (const StoreRow& row :
         store_.Query("SELECT 用户名称 FROM 用户权限表 WHERE 用户类型=:A ORDER BY rowid", {{":A", type}}))
        names.push_back(row.Text("用户名称"));
    return names;
}

int RememberedNames::Count(const std::string& type)
{
    // COUNT(*) always yields one row, so at(0) cannot miss.
    return static_cast<int>(
        store_.Query("SELECT COUNT(*) AS n FROM 用户权限表 WHERE 用户类型=:A", {{":A", type}}).at(0).Integer("n"));
}

bool RememberedNames::Has(const std::string& type, const std::string& name)
{
    return !store_.Query("SELECT 1 FROM 用户权限表 WHERE 用户类型=:A AND 用户名称=:B", {{":A", type}, {":B", name}})
                .empty();
}

void RememberedNames::DropFirst(const std::string& type)
{
    // Deletes the row with the lowest rowid of that type, which is the oldest kept name.
    store_.Exec("DELETE FROM 用户权限表 WHERE rowid=(SELECT MIN(rowid) FROM 用户权限表 WHERE 用户类型=:A)",
                {{":A", type}});
}

std::vector<std::string> RememberedNames::Drawers()
{
    return Names(DrawerType);
}

std::vector<std::string> RememberedNames::Payers()
{
    return Names(PayerType);
}

std::vector<std::string> RememberedNames::Extras(const std::string& attribute)
{
    std::vector<std::string> texts;
    for (const StoreRow& row : store_.Query(
             "select 信息内容 from 保险业发票附加信息 where 信息属性=:A ORDER BY 流水号", {{":A", attribute}}))
        texts.push_back(row.Text("信息内容"));
    return texts;
}

RememberChange RememberedNames::RememberDrawer(const std::string& name, bool limited)
{
    RememberChange change;
    // The blank test trims the name, but the name is stored as typed. A name already known changes
    // nothing, not even its place in the list.
    if (Trim(name).empty() || Has(DrawerType, name))
        return change;
    LocalStore::Transaction transaction(store_);
    // With 10 drawers kept, an 11th drops the oldest first, so the list stays at 10. When limited
    // is false, the list grows without bound.
    if (limited && Count(DrawerType) >= MaxDrawers) {
        DropFirst(DrawerType);
        change.dropFirst = true;
    }
    store_.Exec("INSERT INTO 用户权限表(用户名称,用户类型) VALUES(:A,:B)", {{":A", name}, {":B", DrawerType}});
    transaction.Commit();
    change.append = true;
    return change;
}

RememberChange RememberedNames::RememberPayer(const std::string& name)
{
    RememberChange change;
    if (Trim(name).empty())
        return change;
    LocalStore::Transaction transaction(store_);
    // The oldest name goes even when this one is already known: the list keeps moving.
    if (Count(PayerType) >= MaxPayers) {
        DropFirst(PayerType);
        change.dropFirst = true;
    }
    // A known payer is not inserted again; the change then reports only the drop, if there was
    // one.
    if (!Has(PayerType, name)) {
        store_.Exec("INSERT INTO 用户权限表(用户名称,用户类型) VALUES(:A,:B)", {{":A", name}, {":B", PayerType}});
        change.append = true;
    }
    transaction.Commit();
    return change;
}

RememberChange RememberedNames::RememberExtra(const std::string& attribute, const std::string& text)
{
    RememberChange change;
    if (Trim(text).empty())
        return change;
    LocalStore::Transaction transaction(store_);
    const bool known =
        !store_.Query("SELECT 1 FROM 保险业发票附加信息 WHERE 信息内容=:A AND 信息属性=:B",
                      {{":A", text}, {":B", attribute}})
             .empty();
    if (IsListAttribute(attribute)) {
        // A list text already present returns before Commit, with nothing written.
        if (known)
            return change;
        // The count covers every attribute. For example, 3 single values and 7 list texts make 10,
        // and a new reviewer then deletes the oldest row of the whole table, whatever its
        // attribute.
        const auto total = store_.Query("SELECT COUNT(*) AS n FROM 保险业发票附加信息").at(0).Integer("n");
        if (total >= MaxExtras) {
            store_.Exec("DELETE FROM 保险业发票附加信息 WHERE 流水号=(SELECT MIN(流水号) FROM 保险业发票附加信息)");
            change.dropFirst = true;
        }
        store_.Exec("INSERT INTO 保险业发票附加信息(信息内容,信息属性) VALUES(:A,:B)", {{":A", text}, {":B", attribute}});
        change.append = true;
    } else if (!known) {
        // The first text of a single-value attribute is inserted and appended. Later texts
        // overwrite it in place, and the change stays empty because the list keeps its length.
        if (Extras(attribute).empty()) {
            store_.Exec("INSERT INTO 保险业发票附加信息(信息内容,信息属性) VALUES(:A,:B)",
                        {{":A", text}, {":B", attribute}});
            change.append = true;
        } else {
            store_.Exec("UPDATE 保险业发票附加信息 SET 信息内容=:A WHERE 信息属性=:B", {{":A", text}, {":B", attribute}});
        }
    }
    transaction.Commit();
    return change;
}

void RememberedNames::ForgetDrawer(const std::string& name)
{
    store_.Exec("DELETE FROM 用户权限表 WHERE 用户类型=:A AND 用户名称=:B", {{":A", DrawerType}, {":B", name}});
}

void RememberedNames::ForgetAllDrawers()
{
    // The literal 'A' is the same type code as DrawerType.
    store_.Exec("DELETE FROM 用户权限表 WHERE 用户类型='A'");
}

} // namespace kvnt
