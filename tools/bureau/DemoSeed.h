#pragma once
#include "BureauStore.h"

#include <vector>

namespace kvnt::bureau {

// The demo bureau (every password is 123456):
//   420100000000001  澜州市示范餐饮有限公司, single user (sub-user 00000001), no tax key,
//                    tax number 35010012345678X
//   420100000000002  澜州市安澜建筑工程有限公司, tax number 420102757000002, sub-users
//                    00000001 (the main user), 00000002, 00000003 (key login: both key flags "1";
//                    invoicing switched on like the others, off once it asks for a distribution;
//                    offline approval for the five kinds, 100 invoices, 5 000.00 each, 20 000.00
//                    offline; its key is made with issue-key)
//   swry01           tax officer 张明 of 澜州市地方税务局东湖分局
// Every user holds stock and limits for the five issuable kinds (sub-user N of the group the
// numbers N*1000+1 to N*1000+50 of each kind); the grants of the taxpayers are what their users
// hold. Both taxpayers have industries
// for the general invoice; every kind has an advert bitmap.
//
// Registered certificates: the provincial test CA's issuer as the client sends it and serial
// 1A2B3C01, the first certificate that scripts/make-test-certs.sh issues:
//   420100000000001:00000001  tax number 35010012345678X   (make-test-certs.sh OUT)
//   420100000000002:0000000N  tax number 420102757000002   (make-test-certs.sh OUT
//                             --taxid 420102757000002 --subaccount 0000000N), N = 1, 2, 3
class DemoSeed {
public:
    static constexpr const char* TestCaIssuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";
    static constexpr const char* TestCertificateSerial = "1A2B3C01";

    static void Fill(BureauStore& store);
    // General numbers BenchStockFirst.. BenchStockFirst + 1999 for 420100000000001, enough for the
    // issuing bench's two runs of 1 000 invoices; and BenchTaxpayers more single users for the
    // bureau bench, BenchTaxpayer(k) for k = 1.., each with the single user's tax number (its test
    // certificate serves them all) and the general numbers k * 100000 + BenchStockFirst on, 2 000.
    static constexpr std::int64_t BenchStockFirst = 10001;
    static constexpr int BenchTaxpayers = 16;
    static std::string BenchTaxpayer(int k);
    static void AddBenchStock(BureauStore& store);
    static std::vector<Certificate> Certificates();
};

} // namespace kvnt::bureau
