#pragma once

// Porkbun's JSON API v3: the record is read first, for its TTL, then edited
// by domain, type and sub-domain with the keys in the JSON body. Address: the
// record's name (its domain: the last two labels); User Name: the API key;
// Password: the secret API key.

#include <memory>
#include <string>
#include <vector>

#include "engine/providers/service.h"

struct PorkbunRecord {
    std::string content;
    std::string ttl;   // as the service wrote it, a number as its digits
};

// {"status":"SUCCESS","records":[…]} or {"status":"ERROR","message":…}.
struct PorkbunAnswer {
    bool parsed = false;   // a JSON object with a "status" text
    bool success = false;
    std::string message;
    std::vector<PorkbunRecord> records;
};
PorkbunAnswer ReadPorkbunAnswer(const std::string& body);

std::unique_ptr<UpdateService> MakePorkbun(ServiceAccount account);
