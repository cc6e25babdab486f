#pragma once
#include "UiSupport.h"

#include "values/InvoiceKind.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/InvoicePage.h"
#include "invoicing/ui/TMainForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <string>

namespace kvnt::test {

inline void Pick(QComboBox* list)
{
    // In a void function QVERIFY returns on failure, so an empty list fails the test before index
    // 0 is set.
    QVERIFY(list->count() > 0);
    list->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, which normally comes only from a user's
    // choice; emitting it runs the handlers connected to that signal.
    emit list->activated(0);
}

// Any code other than General, Construction and RealEstate maps to Insurance, including
// InsuranceOnePart and unknown codes.
inline PageType PageOfKindCode(const std::string& kind)
{
    if (kind == kind::General)
        return PageType::General;
    if (kind == kind::Construction)
        return PageType::Construction;
    if (kind == kind::RealEstate)
        return PageType::RealEstate;
    return PageType::Insurance;
}

// Types one line and the page's own fields as a user would for the kind on the page shown; the
// line amount is `amount`.
inline void TypeInvoice(TMainForm& form, const std::string& kind, const QString& amount)
{
    auto set = [&form](const char* name, const QString& text) { FindIn(form, name)->setText(text); };
    // The page to fill comes from the page the form shows; `kind` is used only to choose the
    // one-part insurance form.
    const PageType type = form.CurrentPageType();
    form.Page(type)->Lines()->Check(1)->setChecked(true);
    if (type == PageType::General) {
        Pick(FindIn<QComboBox>(form, "DBLookupComboBox2"));
        Pick(FindIn<QComboBox>(form, "DBLookupComboBox1"));
        FindIn<QComboBox>(form, "ComboBox2")->setEditText("澜州市付款单位");
        set("VildateEdit", "420100199001011234");
        set("XM1", "餐费");
        set("TYJE1", amount);
    } else if (type == PageType::Construction) {
        FindIn<QComboBox>(form, "ComboBox3")->setEditText("澜州市建设单位");
        set("Edit2", "420100199001011234");
        set("GCXMMC", "安澜花园");
        set("GCXMBH", "XM001");
        set("JSXM1", "进度款");
        set("WSZH1", "WSZ001");
        set("JE1", amount);
    } else if (type == PageType::RealEstate) {
        FindIn<QComboBox>(form, "ComboBox4")->setEditText("李四");
        set("Edit12", "420100199001011234");
        set("BDCMC", "安澜花园");
        set("BDCBH", "XM001");
        set("XSLPH", "3栋2单元");
        set("MJ1", "1");
        set("DJ1", amount);
        set("XSJE1", amount);  // area 1: the amount the page computes on leaving the price
        set("SKSX1", "3.售房款");
    } else {
        if (kind == kind::InsuranceOnePart) {
            // Only for InsuranceOnePart is the button labelled 单联 clicked; other insurance kinds
            // keep the radio group's current choice.
            const auto parts = FindIn<QWidget>(form, "RadioGroupLianCi")->findChildren<QAbstractButton*>();
            for (QAbstractButton* part : parts)
                if (part->text() == QStringLiteral("单联"))
                    part->click();
        }
        FindIn<QComboBox>(form, "ComboBox5")->setEditText("李四");
        set("Edit11", "420100199001011234");
        set("xz1", "交强险");
        set("bdph1", "PD001");
        set("bfje1", amount);
        FindIn<QComboBox>(form, "ComboBox6")->setEditText("王五");
        // The insurance page names its second person in ComboBox6, so it returns before the
        // ComboBox1 step shared by the other three pages.
        return;
    }
    FindIn<QComboBox>(form, "ComboBox1")->setEditText("王五");
}

} // namespace kvnt::test
