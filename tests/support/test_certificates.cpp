#include "test_certificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <QDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "key");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey (issuer null: self-signed).
Cert NewCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
             const char* altNames)
{
    Cert cert(X509_new(), &X509_free);
    Check(cert != nullptr, "certificate");
    X509* x = cert.get();
    Check(X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1, "serial");
    Check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr
              && X509_gmtime_adj(X509_getm_notAfter(x), 2L * 24 * 3600) != nullptr,
          "validity");
    Check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                     -1, 0)
              == 1,
          "name");
    Check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1, "issuer");
    if (altNames == nullptr) {
        AddExtension(x, issuer != nullptr ? issuer : x, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, issuer != nullptr ? issuer : x, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(x, issuer, NID_basic_constraints, "CA:FALSE");
        AddExtension(x, issuer, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, issuer, NID_ext_key_usage, "serverAuth");
        AddExtension(x, issuer, NID_subject_alt_name, altNames);
    }
    Check(X509_sign(x, issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "file");
    const bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                                    : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    Check(std::fclose(f) == 0 && ok, "PEM");
}

TlsFiles WriteServer(const std::string& dir, const char* name, X509* cert, EVP_PKEY* key)
{
    TlsFiles files{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
    WritePem(files.certFile, cert, nullptr);
    WritePem(files.keyFile, nullptr, key);
    return files;
}

}   // namespace

TestCertificates::TestCertificates()
{
    Check(FDir.isValid(), "temporary folder");
    const std::string dir = FDir.path().toStdString();

    const Key caKey = NewKey();
    const Cert ca = NewCert(caKey.get(), "Nuvari test CA", 1, nullptr, caKey.get(), nullptr);
    FCaFile = dir + "/ca.pem";
    WritePem(FCaFile, ca.get(), nullptr);
    // Named by its subject's hash, as `openssl rehash` names it, so that OpenSSL's lookup finds it.
    FCaFolder = dir + "/ca";
    Check(QDir().mkdir(QString::fromStdString(FCaFolder)), "folder");
    char hashName[16];
    std::snprintf(hashName, sizeof hashName, "/%08lx.0", X509_subject_name_hash(ca.get()));
    WritePem(FCaFolder + hashName, ca.get(), nullptr);

    const Key serverKey = NewKey();
    const Cert good = NewCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), "IP:127.0.0.1,DNS:localhost");
    FGood = WriteServer(dir, "good", good.get(), serverKey.get());
    const Cert other = NewCert(serverKey.get(), "other.example", 3, ca.get(), caKey.get(), "DNS:other.example");
    FWrongName = WriteServer(dir, "wrong-name", other.get(), serverKey.get());

    const Key strangerKey = NewKey();
    const Cert stranger = NewCert(strangerKey.get(), "Nuvari test CA", 1, nullptr, strangerKey.get(), nullptr);
    const Cert untrusted =
        NewCert(serverKey.get(), "127.0.0.1", 4, stranger.get(), strangerKey.get(), "IP:127.0.0.1,DNS:localhost");
    FUntrusted = WriteServer(dir, "untrusted", untrusted.get(), serverKey.get());
}
