#pragma once
#include <string>
#include <vector>

namespace kvnt {

// One detail line of the issuing page as typed. Each kind reads its own fields; the names
// are those of the detail record (InvoiceDetailLine) the line becomes.
struct DraftLine {
    bool checked = false;
    std::string XM;       // general: the item text (stored behind the detailed-industry name)
    std::string JSXM;     // construction: settlement item
    std::string WSZ_HM;   // construction: tax payment certificate number
    std::string JZMJ;     // real estate: area of the line
    std::string DJ;       // real estate: unit price
    std::string KXXZ;     // real estate: payment nature text
    std::string CBXZ;     // insurance: insurance type
    std::string BDH;      // insurance: policy number
    std::string SM;       // insurance: explanation
    std::string amount;   // the line amount as typed (JEXX; the premium JE for insurance)
};

// The values of an issuing page at the moment "开票" is pressed: what the screen shows and
// what a JSON draft of `kvnt issue` gives. Names are the record's fields where there is one.
struct InvoiceDraft {
    std::string FPZL_DM;             // the page's current kind
    std::string YS_FP_DM, YS_FP_HM;  // NO. part one and part two
    std::string FKF_MC, FKF_ZJHM;    // payer name and id
    std::string KH_DM;               // a customer of the catalogue in place of the payer (drafts from outside)
    std::string KPR;                 // the drawer (tool bar, or the insurance extras panel)
    std::string BZ;                  // remarks
    // general: industry key, detailed-industry key and the detailed industry's shown name
    std::string HY_DM, HYMX_DM, HYMX_MC;
    // construction and real estate: project (property) name and number; real estate: building number
    std::string XM_MC, XM_BH, BDCLPH;
    std::string FKF_BJ = "0", SKF_BJ = "0";  // construction: payer main contractor, payee subcontractor
    std::string MJ_BJ = "0";                 // real estate: 0 building area, 1 inner area
    // insurance extras; the two amounts as typed (blank counts as 0)
    std::string DSCCS_JE, ZNJ_JE, FHR_MC, YWY_MC, SKDWDZ, GSWZ, KFDH;
    std::vector<DraftLine> lines;  // the page's lines in order, checked or not
};

} // namespace kvnt
