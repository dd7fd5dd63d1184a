#include "settings/secretsession.h"

#include <cstdint>
#include <vector>

#include <botan/auto_rng.h>
#include <botan/build.h>
#include <botan/cipher_mode.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/kdf.h>
#include <botan/pubkey.h>
#include <botan/secmem.h>

#include "settings/cipherdir.h"

namespace {

constexpr std::size_t kBlock = 16;

const QString kContentType = QStringLiteral("text/plain");

// The group the Secret Service's "dh-ietf1024" algorithm names.
Botan::DL_Group Ietf1024()
{
#if BOTAN_VERSION_MAJOR >= 3
    return Botan::DL_Group::from_name("modp/ietf/1024");
#else
    return Botan::DL_Group("modp/ietf/1024");
#endif
}

}   // namespace

struct SecretSession::Keys {
    Botan::AutoSeeded_RNG rng;
    Botan::DH_PrivateKey own{rng, Ietf1024()};
    Botan::secure_vector<uint8_t> aes;   // AES-128, once agreed
};

SecretSession::SecretSession() = default;

SecretSession::~SecretSession() = default;

std::unique_ptr<SecretSession> SecretSession::Encrypted()
{
    auto session = std::make_unique<SecretSession>();
    session->FKeys = std::make_unique<Keys>();
    return session;
}

QString SecretSession::Algorithm() const
{
    return FKeys ? QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7") : QStringLiteral("plain");
}

QByteArray SecretSession::PublicKey() const
{
    if (!FKeys)
        return {};
    const std::vector<uint8_t> key = FKeys->own.public_value();
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
}

bool SecretSession::Agree(const QByteArray& servicePublicKey, const QDBusObjectPath& path)
{
    FPath = path;
    if (!FKeys)
        return true;
    try {
        Botan::PK_Key_Agreement agreement(FKeys->own, FKeys->rng, "Raw");
        // The shared value as wide as the group's prime, then HKDF without salt or label.
        const Botan::secure_vector<uint8_t> shared =
            agreement
                .derive_key(0, reinterpret_cast<const uint8_t*>(servicePublicKey.constData()),
                            std::size_t(servicePublicKey.size()))
                .bits_of();
        FKeys->aes = Botan::KDF::create_or_throw("HKDF(SHA-256)")->derive_key(kBlock, shared);
        return FKeys->aes.size() == kBlock;
    } catch (const std::exception&) {
        return false;
    }
}

DBusSecret SecretSession::Wrap(const QByteArray& text) const
{
    if (!FKeys)
        return {FPath, {}, text, kContentType};
    Botan::secure_vector<uint8_t> iv = FKeys->rng.random_vec(kBlock);
    Botan::secure_vector<uint8_t> bytes(text.begin(), text.end());
    auto cbc = Botan::Cipher_Mode::create_or_throw("AES-128/CBC/PKCS7", kEncrypt);
    cbc->set_key(FKeys->aes);
    cbc->start(iv);
    cbc->finish(bytes);
    return {FPath, QByteArray(reinterpret_cast<const char*>(iv.data()), qsizetype(iv.size())),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), kContentType};
}

std::optional<QByteArray> SecretSession::Unwrap(const DBusSecret& secret) const
{
    if (!FKeys)
        return secret.value;
    if (secret.parameters.size() != qsizetype(kBlock))
        return std::nullopt;
    try {
        Botan::secure_vector<uint8_t> bytes(secret.value.begin(), secret.value.end());
        auto cbc = Botan::Cipher_Mode::create_or_throw("AES-128/CBC/PKCS7", kDecrypt);
        cbc->set_key(FKeys->aes);
        cbc->start(reinterpret_cast<const uint8_t*>(secret.parameters.constData()), kBlock);
        cbc->finish(bytes);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
