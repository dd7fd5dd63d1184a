#pragma once

// Cloudflare's API v4: the zone and the record are looked up by name, then
// the record's content alone is changed (PATCH), so its proxied flag and TTL
// stay as the user set them. Address: the record's name; User Name: the zone
// (name or id; empty: found from the record's name); Password: an API token.

#include <memory>
#include <string>
#include <vector>

#include "engine/providers/service.h"

struct CloudflareRecord {
    std::string id;
    std::string name;
    std::string type;
    std::string content;
};

// A reply of the API: {"success":…,"errors":[{"code":…,"message":…}],"result":…}.
struct CloudflareAnswer {
    bool parsed = false;   // a JSON object with a "success" member
    bool success = false;
    std::vector<long long> codes;           // of the errors, in order
    std::string message;                    // the errors as "message (code)", joined by "; "
    std::vector<CloudflareRecord> result;   // "result" as a list, or its one object
};
CloudflareAnswer ReadCloudflareAnswer(const std::string& body);

std::unique_ptr<UpdateService> MakeCloudflare(ServiceAccount account);

// The zone and record ids are kept for the program's run; tests start afresh.
void ForgetCloudflareRecords();
