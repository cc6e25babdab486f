/*
 * Each certificate read is passed straight to the referenced CA functions, which must outlive this
 * reader; their answers come back unchanged.
 */
#include "server/CaCertificateReader.h"

#include "ca/CaFunctions.h"

namespace kvnt {

bool CaCertificateReader::CaOpen() { return ca_.CaOpen(); }
std::string CaCertificateReader::CaIssuer() { return ca_.CaIssuer(); }
std::string CaCertificateReader::CaTaxId() { return ca_.CaTaxId(); }
std::string CaCertificateReader::CaSubAccount() { return ca_.CaSubAccount(); }
std::string CaCertificateReader::CaSerialNumber() { return ca_.CaSerialNumber(); }

} // namespace kvnt
