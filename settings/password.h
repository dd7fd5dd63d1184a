#pragma once

// The stored form of the account password: Twofish (key = MD5 of the
// passphrase) in CFB-8 from an IV of E(0), as Base64 text.

#include <string>

std::string EncodePassword(const std::string& password, const std::string& passphrase);

// Lenient: never fails; whatever the text holds gives some bytes.
std::string DecodePassword(const std::string& stored, const std::string& passphrase);
