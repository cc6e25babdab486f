#include "invoicing/ui/CatalogueOffers.h"

#include "foundation/LocalStore.h"
#include "foundation/ui/QtText.h"
#include "invoicing/PageInput.h"
#include "invoicing/ui/CatalogueCompleter.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/InvoicePage.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace kvnt {

namespace {

using namespace catalogue;

std::vector<CatalogueEntry> EntriesOf(LocalStore& store, CatalogueKind kind)
{
    try {
        Catalogue catalogue(store, kind);
        return catalogue.Available() ? catalogue.Entries() : std::vector<CatalogueEntry>{};
    } catch (const StoreError&) {
        return {};  // the catalogues are a help: issuing goes on without them
    }
}

// The page's lookup that holds the value of the draft field.
QComboBox* LookupOf(InvoicePage& page, std::string InvoiceDraft::*member)
{
    for (const PageField& field : page.Fields().headFields)
        if (field.draft == member)
            return qobject_cast<QComboBox*>(page.Field(field.name));
    return nullptr;
}

} // namespace

CatalogueOffers::CatalogueOffers(LocalStore& store, QObject* parent)
    : QObject(parent), customers_(EntriesOf(store, CatalogueKind::Customers)),
      items_(EntriesOf(store, CatalogueKind::Items))
{
}

void CatalogueOffers::Install(InvoicePage& page)
{
    InstallCustomers(page);
    InstallItems(page);
}

void CatalogueOffers::InstallCustomers(InvoicePage& page)
{
    if (customers_.empty())
        return;
    std::vector<CatalogueCompleter::Choice> choices;
    for (const CatalogueEntry& customer : customers_)
        choices.push_back({Q(customer.at(PayerName)), Q(customer.at(CustomerCode))});
    // On the line edit, not the combo box: the combo box would take a choice for a row of its own list.
    auto* completer = new CatalogueCompleter(choices, page.PayerName());
    page.PayerName()->lineEdit()->setCompleter(completer);
    connect(completer, &CatalogueCompleter::chosen, this, [this, &page](int choice) {
        page.PayerId()->setText(Q(customers_.at(static_cast<std::size_t>(choice)).at(PayerId)));
    });
}

void CatalogueOffers::InstallItems(InvoicePage& page)
{
    const std::vector<std::string>& kinds = page.Fields().kinds;
    std::vector<const CatalogueEntry*> items;
    for (const CatalogueEntry& item : items_)
        if (std::find(kinds.begin(), kinds.end(), item.at(KindCode)) != kinds.end())
            items.push_back(&item);
    DetailLinesGrid* lines = page.Lines();
    // The item column is the lines' first text column (ItemColumnOf).
    if (items.empty() || !lines->Cell(1, LineRole::Text))
        return;
    std::vector<CatalogueCompleter::Choice> choices;
    for (const CatalogueEntry* item : items)
        choices.push_back({Q(item->at(ItemText)), Q(item->at(ItemCode))});
    for (int line = 1; line <= lines->LineCount(); ++line) {
        QLineEdit* cell = lines->Cell(line, LineRole::Text);
        auto* completer = new CatalogueCompleter(choices, cell);
        cell->setCompleter(completer);
        connect(completer, &CatalogueCompleter::chosen, this, [this, &page, line, items](int choice) {
            FillLine(page, line, *items.at(static_cast<std::size_t>(choice)));
        });
    }
}

void CatalogueOffers::FillLine(InvoicePage& page, int line, const CatalogueEntry& item)
{
    if (QLineEdit* amount = page.Lines()->Cell(line, LineRole::Amount); amount && !item.at(Amount).empty())
        amount->setText(Q(LeftMoneyText(item.at(Amount))));
    if (item.at(Industry).empty())
        return;
    // As the user chooses them: the industry first, which fills the detailed list.
    if (Choose(LookupOf(page, &InvoiceDraft::HY_DM), item.at(Industry)))
        Choose(LookupOf(page, &InvoiceDraft::HYMX_DM), item.at(DetailedIndustry));
}

// An entry the list offers (the taxpayer's industries may not include the item's): chosen as
// the user would choose it.
bool CatalogueOffers::Choose(QComboBox* lookup, const std::string& key)
{
    const int index = lookup ? lookup->findData(Q(key)) : -1;
    if (index < 0)
        return false;
    lookup->setCurrentIndex(index);
    emit lookup->activated(index);
    return true;
}

} // namespace kvnt
