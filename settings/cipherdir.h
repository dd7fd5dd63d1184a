#pragma once

// A cipher mode's direction under Botan 2 and Botan 3 alike.

#include <botan/build.h>
#include <botan/cipher_mode.h>

// Botan 3 scoped the direction's names.
#if BOTAN_VERSION_MAJOR >= 3
inline constexpr Botan::Cipher_Dir kEncrypt = Botan::Cipher_Dir::Encryption;
inline constexpr Botan::Cipher_Dir kDecrypt = Botan::Cipher_Dir::Decryption;
#else
inline constexpr Botan::Cipher_Dir kEncrypt = Botan::ENCRYPTION;
inline constexpr Botan::Cipher_Dir kDecrypt = Botan::DECRYPTION;
#endif
