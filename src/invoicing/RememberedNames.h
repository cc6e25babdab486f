#pragma once
#include <string>
#include <vector>

namespace kvnt {

class LocalStore;

// The names the issuing screen remembers between invoices: drawers ('A' rows of 用户权限表),
// payer names ('B' rows) and the insurance extras (保险业发票附加信息 by attribute).
// Each change says what the list being edited must do, so the window only mirrors it.
struct RememberChange {
    bool dropFirst = false;  // remove the list's first entry
    bool append = false;     // add the text at the end of the list
};

class RememberedNames {
public:
    static constexpr int MaxDrawers = 10;
    static constexpr int MaxPayers = 50;
    static constexpr int MaxExtras = 10;  // reviewers and salesmen together with the rest of the table

    explicit RememberedNames(LocalStore& store) : store_(store) {}

    std::vector<std::string> Drawers();
    std::vector<std::string> Payers();
    std::vector<std::string> Extras(const std::string& attribute);

    // A blank text changes nothing. Throw StoreError when the store fails. Without the limit
    // (the offline tool bar) no drawer is forgotten.
    RememberChange RememberDrawer(const std::string& name, bool limited = true);
    RememberChange RememberPayer(const std::string& name);
    // Reviewer "A" and salesman "B" are lists; address "D", web address "E" and telephone
    // "F" keep one value each, overwritten by a new text.
    RememberChange RememberExtra(const std::string& attribute, const std::string& text);

    void ForgetDrawer(const std::string& name);
    void ForgetAllDrawers();

private:
    std::vector<std::string> Names(const std::string& type);
    int Count(const std::string& type);
    bool Has(const std::string& type, const std::string& name);
    void DropFirst(const std::string& type);

    LocalStore& store_;
};

} // namespace kvnt
