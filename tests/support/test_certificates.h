#pragma once

// Certificates for the TLS loopback server, made afresh for each run in a
// temporary folder: a certificate authority the client is told to trust, a
// server certificate it signed for 127.0.0.1 and localhost, and two that must
// not verify: one for another name, and one from an authority nobody trusts.

#include <string>

#include <QTemporaryDir>

struct TlsFiles {
    std::string certFile;   // PEM, the server's certificate
    std::string keyFile;    // PEM, its private key
};

class TestCertificates {
public:
    TestCertificates();   // throws std::runtime_error when OpenSSL fails
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string caFile() const { return FCaFile; }       // the authority to trust (SetTestTrust)
    std::string caFolder() const { return FCaFolder; }   // the same in a hashed folder (SetTestTrust)
    TlsFiles good() const { return FGood; }              // signed by it, for 127.0.0.1 and localhost
    TlsFiles wrongName() const { return FWrongName; }    // signed by it, for other.example only
    TlsFiles untrusted() const { return FUntrusted; }    // for 127.0.0.1, from another authority

private:
    QTemporaryDir FDir;
    std::string FCaFile;
    std::string FCaFolder;
    TlsFiles FGood, FWrongName, FUntrusted;
};
