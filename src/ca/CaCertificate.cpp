/*
 * Reads and checks X.509 certificates through OpenSSL. It formats issuer names, serials and
 * extension values as text, counts days to expiry, loads certificate files from a folder and
 * verifies a certificate's chain against a trusted set. Expected library failures are cleared from
 * OpenSSL's error queue on the spot, so OpenSslError reports only the failure being thrown.
 */
#include "ca/CaCertificate.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/Prompter.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvnt {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DayNumber(int year, int month, int day)
{
    // Counting from March puts the leap day at the end of the year. For 1970-01-01: year 1969, era
    // 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string Utf8Of(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    // The string is converted to UTF-8 whatever its ASN.1 string type. The buffer OpenSSL
    // allocates is copied and then freed here.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        ThrowOpenSsl("ASN1_STRING_to_UTF8");
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

bool IsCharacterString(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
        return true;
    default:
        return false;
    }
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void AddPemCertificates(const std::string& bytes, std::vector<X509Ptr>& out)
{
    // The BIO reads straight from `bytes`, which outlives it within this function.
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        ThrowOpenSsl("BIO_new_mem_buf");
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        out.emplace_back(cert);
    ERR_clear_error();  // the end of the file reads as an error
}

} // namespace

std::string OpenSslError(const std::string& what)
{
    // The oldest error is kept and the rest of the queue is dropped, so no leftover error attaches
    // to the next report.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return what + ": " + buffer;
}

void ThrowOpenSsl(const std::string& what)
{
    throw CaError(OpenSslError(what));
}

std::string SettingOr(const AppConfig& config, const std::string& key, const std::string& fallback)
{
    std::string value = config.Read(key);
    // An empty value counts as unset.
    return value.empty() ? fallback : value;
}

const X509* OpenedCertificate(const X509Ptr& cert)
{
    if (!cert)
        throw CaError("CA证书未打开");
    return cert.get();
}

std::string IssuerText(const X509* cert)
{
    static const std::pair<int, const char*> components[] = {
        {NID_countryName, "C"},      {NID_stateOrProvinceName, "S"}, {NID_localityName, "L"},
        {NID_organizationName, "O"}, {NID_commonName, "CN"},
    };
    const X509_NAME* name = X509_get_issuer_name(cert);
    std::string text;
    // The table fixes the output order. Only the first entry of each component is taken, and the
    // separator is added only between present components, e.g. "C=CN, O=x, CN=y".
    for (const auto& [nid, label] : components) {
        const int index = X509_NAME_get_index_by_NID(name, nid, -1);
        if (index < 0)
            continue;
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
        text += (text.empty() ? "" : ", ") + std::string(label) + "=" + Utf8Of(value);
    }
    return text;
}

std::string StripIssuerMarks(const std::string& issuer)
{
    std::string text;
    // The removal turns "C=CN, O=x" into "CCNOx". SameIssuer then lower-cases both sides, so the
    // comparison ignores case, punctuation and blanks.
    std::copy_if(issuer.begin(), issuer.end(), std::back_inserter(text),
                 [](char c) { return std::string_view(",?=&'\". ").find(c) == std::string_view::npos; });
    return text;
}

bool SameIssuer(const std::string& a, const std::string& b)
{
    return Lower(StripIssuerMarks(a)) == Lower(StripIssuerMarks(b));
}

std::string SerialText(const X509* cert)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(
        ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr), BN_free);
    if (!number)
        ThrowOpenSsl("ASN1_INTEGER_to_BN");
    char* hex = BN_bn2hex(number.get());
    if (!hex)
        ThrowOpenSsl("BN_bn2hex");
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

std::string ExtensionText(const X509* cert, const std::string& oid)
{
    // The flag 1 makes OBJ_txt2obj accept only dotted numeric OIDs, not short or long names.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid.c_str(), 1),
                                                                     ASN1_OBJECT_free);
    if (!object)
        ThrowOpenSsl("OBJ_txt2obj " + oid);
    const int index = X509_get_ext_by_OBJ(cert, object.get(), -1);
    if (index < 0)
        return {};
    const ASN1_OCTET_STRING* content = X509_EXTENSION_get_data(X509_get_ext(cert, index));
    const unsigned char* begin = ASN1_STRING_get0_data(content);
    const long length = ASN1_STRING_length(content);
    const unsigned char* cursor = begin;
    // The parse advances the cursor past one DER value. It is accepted only when that value fills
    // the whole content; trailing bytes or a non-DER text fall through to the raw bytes below.
    std::unique_ptr<ASN1_TYPE, decltype(&ASN1_TYPE_free)> value(d2i_ASN1_TYPE(nullptr, &cursor, length),
                                                                ASN1_TYPE_free);
    ERR_clear_error();  // raw text is not DER, which is allowed
    if (value && cursor == begin + length) {
        if (IsCharacterString(value->type))
            return Utf8Of(value->value.asn1_string);
        if (value->type == V_ASN1_OCTET_STRING) {
            const ASN1_STRING* octets = value->value.octet_string;
            return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(octets)),
                               static_cast<std::size_t>(ASN1_STRING_length(octets)));
        }
    }
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(length));
}

std::optional<long> DaysLeft(const X509* cert, const Clock& clock, Prompter& prompter)
{
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    // A missing or empty end date is reported here, so callers get only nullopt.
    if (!notAfter || ASN1_STRING_length(notAfter) == 0) {
        prompter.ShowSystemWarning("读CA证书失败：有效日期空！");
        return std::nullopt;
    }
    std::tm utc{};
    if (ASN1_TIME_to_tm(notAfter, &utc) != 1) {
        ERR_clear_error();
        prompter.ShowSystemWarning("读CA证书有效日期失败！");
        return std::nullopt;
    }
    // The certificate's end is UTC; the user's "today" is local.
    const std::time_t end = timegm(&utc);
    std::tm local{};
    localtime_r(&end, &local);
    const LocalDateTime today = clock.Now();
    // Both dates become day numbers: the same day gives 0, and a certificate that has expired
    // gives a negative count.
    return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) -
           DayNumber(today.year, today.month, today.day);
}

std::vector<std::filesystem::path> FilesWithExtensions(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& extensions)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overloads keep a missing folder or an unreadable entry from throwing. The
    // loop then simply yields fewer files.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // Lower-casing lets ".CER" match the lower-case list.
        const std::string extension = Lower(entry.path().extension().string());
        if (entry.is_regular_file(error) &&
            std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            files.push_back(entry.path());
    }
    // Sorting makes the load order, and so the order of the certificates, stable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw CaError("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<X509Ptr> LoadCertificates(const std::filesystem::path& folder)
{
    std::vector<X509Ptr> certificates;
    for (const auto& file : FilesWithExtensions(folder, {".pem", ".crt", ".cer"})) {
        const std::string bytes = ReadFileBytes(file);
        // A PEM marker anywhere selects PEM reading, which may add several certificates. Otherwise
        // the file is read as a single DER certificate, and any bytes after it are ignored.
        if (bytes.find("-----BEGIN") != std::string::npos) {
            AddPemCertificates(bytes, certificates);
            continue;
        }
        const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
        if (X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size())))
            certificates.emplace_back(cert);
        ERR_clear_error();  // a file that is no certificate is skipped
    }
    return certificates;
}

bool IssuerMissing(int chainError)
{
    return chainError == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
           chainError == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
}

int ChainError(X509* cert, const std::vector<X509Ptr>& trusted, const LocalDateTime* at)
{
    // A fresh store is built on every call, so no trust carries over between calls.
    StorePtr store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            X509_STORE_CTX_free);
    if (!store || !context)
        ThrowOpenSsl("X509_STORE_new");
    for (const auto& anchor : trusted)
        if (X509_STORE_add_cert(store.get(), anchor.get()) != 1)
            ERR_clear_error();  // the same CA installed twice
    // PARTIAL_CHAIN lets any trusted certificate end the chain even when it is not self-signed.
    // Without `at`, no certificate's dates are checked at all.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | (at ? 0 : X509_V_FLAG_NO_CHECK_TIME));
    if (X509_STORE_CTX_init(context.get(), store.get(), cert, nullptr) != 1)
        ThrowOpenSsl("X509_STORE_CTX_init");
    if (at) {
        std::tm local{};
        local.tm_year = at->year - 1900;
        local.tm_mon = at->month - 1;
        local.tm_mday = at->day;
        local.tm_hour = at->hour;
        local.tm_min = at->minute;
        local.tm_sec = at->second;
        // The moment is local time, and -1 lets mktime choose daylight saving.
        local.tm_isdst = -1;
        X509_STORE_CTX_set_time(context.get(), 0, std::mktime(&local));
    }
    const int verified = X509_verify_cert(context.get());
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    // A failed verification that left no error code is mapped to X509_V_ERR_UNSPECIFIED. This way
    // a failure never reads as X509_V_OK.
    return verified == 1 ? X509_V_OK : (error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error);
}

} // namespace kvnt
