#include "settings/password.h"

#include <array>
#include <cstdint>
#include <memory>

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/secmem.h>

namespace {

constexpr std::size_t kBlock = 16;

// One use of the cipher: keyed from the passphrase, holding the CFB-8 shift
// register. Botan's own secure_vector wipes the key schedule when the cipher
// goes away; the digest and register are wiped here, on every way out.
class Cfb8 {
public:
    explicit Cfb8(const std::string& passphrase)
        : m_cipher(Botan::BlockCipher::create_or_throw("Twofish")), m_register(kBlock), m_block(kBlock)
    {
        auto md5 = Botan::HashFunction::create_or_throw("MD5");
        md5->update(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
        Botan::secure_vector<uint8_t> key = md5->final();
        md5->clear();
        // Twofish takes the 16 digest bytes whole as a 128-bit key.
        m_cipher->set_key(key);
        // The IV is the encryption of a zero block and starts the register.
        m_cipher->encrypt(m_register.data());
    }

    ~Cfb8()
    {
        m_cipher->clear();
        Botan::secure_scrub_memory(m_register.data(), m_register.size());
        Botan::secure_scrub_memory(m_block.data(), m_block.size());
    }

    Cfb8(const Cfb8&) = delete;
    Cfb8& operator=(const Cfb8&) = delete;

    uint8_t Encrypt(uint8_t plain)
    {
        const uint8_t cipher = plain ^ NextKeyByte();
        Shift(cipher);
        return cipher;
    }

    uint8_t Decrypt(uint8_t cipher)
    {
        const uint8_t plain = cipher ^ NextKeyByte();
        Shift(cipher);
        return plain;
    }

private:
    uint8_t NextKeyByte()
    {
        m_cipher->encrypt(m_register.data(), m_block.data());
        return m_block[0];
    }

    // Drop the register's first byte and feed the cipher byte in at its end.
    void Shift(uint8_t cipher)
    {
        Botan::copy_mem(m_register.data(), m_register.data() + 1, kBlock - 1);
        m_register[kBlock - 1] = cipher;
    }

    std::unique_ptr<Botan::BlockCipher> m_cipher;
    Botan::secure_vector<uint8_t> m_register;
    Botan::secure_vector<uint8_t> m_block;
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const Botan::secure_vector<uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

constexpr uint8_t kPad = 255;
constexpr int kUnknown = -1;

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return kPad;
    return kUnknown;
}

// Hand-edited stored texts must never fail: leftover characters are ignored,
// padding does not end the text, and a character outside the alphabet keeps
// the value its position had in the group before (zero in the first group).
Botan::secure_vector<uint8_t> Base64DecodeLenient(const std::string& text)
{
    Botan::secure_vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::array<uint8_t, 4> v{};
    for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = Base64Value(static_cast<unsigned char>(text[g + k]));
            if (value != kUnknown)
                v[k] = static_cast<uint8_t>(value);
        }
        out.push_back(static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4)));
        if (v[2] == kPad)
            continue;
        out.push_back(static_cast<uint8_t>((v[1] << 4) | (v[2] >> 2)));
        if (v[3] == kPad)
            continue;
        out.push_back(static_cast<uint8_t>((v[2] << 6) | v[3]));
    }
    Botan::secure_scrub_memory(v.data(), v.size());
    return out;
}

} // namespace

std::string EncodePassword(const std::string& password, const std::string& passphrase)
{
    Cfb8 cfb(passphrase);
    Botan::secure_vector<uint8_t> cipher(password.size());
    for (std::size_t i = 0; i < password.size(); ++i)
        cipher[i] = cfb.Encrypt(static_cast<uint8_t>(password[i]));
    return Base64Encode(cipher);
}

std::string DecodePassword(const std::string& stored, const std::string& passphrase)
{
    const Botan::secure_vector<uint8_t> cipher = Base64DecodeLenient(stored);
    Cfb8 cfb(passphrase);
    std::string password(cipher.size(), '\0');
    for (std::size_t i = 0; i < cipher.size(); ++i)
        password[i] = static_cast<char>(cfb.Decrypt(cipher[i]));
    return password;
}
