#pragma once

// Which certificate authority the HTTP client trusts, in builds for tests
// only (nuvari_engine_testing): caFile, a PEM file, instead of the system's
// store; else caFolder, a hashed folder (`openssl rehash`). Empty strings:
// the system's. Set while no check runs.

#include <string>

void SetTestTrust(std::string caFile, std::string caFolder = {});
