#pragma once
#include "invoicing/Catalogue.h"

#include <QObject>

#include <string>
#include <vector>

class QComboBox;

namespace kvnt {

class InvoicePage;
class LocalStore;

// What the issuing pages offer from the user's catalogues while he types: customers in the payer
// name (choosing one fills the payer id), items in the item column of the lines (choosing one
// fills the line's amount and, on a page with industries, the industry). A page whose
// catalogues are empty keeps its fields as they are.
class CatalogueOffers : public QObject {
    Q_OBJECT
public:
    // Reads the catalogues once; one that cannot be read offers nothing.
    CatalogueOffers(LocalStore& store, QObject* parent);

    void Install(InvoicePage& page);

private:
    void InstallCustomers(InvoicePage& page);
    void InstallItems(InvoicePage& page);
    void FillLine(InvoicePage& page, int line, const CatalogueEntry& item);
    static bool Choose(QComboBox* lookup, const std::string& key);

    std::vector<CatalogueEntry> customers_;
    std::vector<CatalogueEntry> items_;
};

} // namespace kvnt
