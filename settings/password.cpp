#include "settings/password.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <botan/base64.h>
#include <botan/block_cipher.h>
#include <botan/build.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/secmem.h>

#include "settings/cipherdir.h"

namespace {

constexpr std::size_t kBlock = 16;

// MD5 of the passphrase bytes, taken whole as a 128-bit Twofish key.
Botan::secure_vector<uint8_t> KeyFrom(const std::string& passphrase)
{
    auto md5 = Botan::HashFunction::create_or_throw("MD5");
    md5->update(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
    return md5->final();
}

// The IV is the Twofish encryption of a zero block under the same key.
Botan::secure_vector<uint8_t> IvFrom(const Botan::secure_vector<uint8_t>& key)
{
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(key);
    Botan::secure_vector<uint8_t> iv(kBlock);
    twofish->encrypt(iv.data());
    twofish->clear();
    return iv;
}

// Runs CFB with 8-bit feedback over `bytes` in place, from a fresh register.
// Key, IV, key schedule and register all live in Botan's secure memory and
// are wiped when they go, on every way out.
void RunCfb8(Botan::secure_vector<uint8_t>& bytes, const std::string& passphrase, Botan::Cipher_Dir direction)
{
    const Botan::secure_vector<uint8_t> key = KeyFrom(passphrase);
    const Botan::secure_vector<uint8_t> iv = IvFrom(key);
    auto cfb = Botan::Cipher_Mode::create_or_throw("Twofish/CFB(8)", direction);
    cfb->set_key(key);
    cfb->start(iv);
    cfb->finish(bytes);
    cfb->clear();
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

}   // namespace

std::string EncodePassword(const std::string& password, const std::string& passphrase)
{
    Botan::secure_vector<uint8_t> bytes(password.begin(), password.end());
    RunCfb8(bytes, passphrase, kEncrypt);
    return Botan::base64_encode(bytes);
}

std::string DecodePassword(const std::string& stored, const std::string& passphrase)
{
    Botan::secure_vector<uint8_t> bytes = Base64DecodeLenient(stored);
    RunCfb8(bytes, passphrase, kDecrypt);
    return std::string(bytes.begin(), bytes.end());
}
