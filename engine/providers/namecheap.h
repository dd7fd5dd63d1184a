#pragma once

// Namecheap's dynamic DNS: one GET with the host, the domain, the Dynamic DNS
// password and the IPv4 address; the service takes no IPv6 address this way.
// Address: the record's name ("home.example.com", or "home", "@");
// User Name: the domain; Password: the Dynamic DNS password.

#include <memory>
#include <string>

#include "engine/providers/service.h"

// The XML reply, <interface-response> with <IP>, <ErrCount> and <errors><Err1>…; its
// declaration says UTF-16 while its bytes are UTF-8.
struct NamecheapAnswer {
    bool parsed = false;   // well-formed, with a number in ErrCount
    int errCount = -1;
    std::string error;   // Err1's text
    std::string ip;      // IP's text: the address the service set
};
NamecheapAnswer ReadNamecheapAnswer(const std::string& body);

std::unique_ptr<UpdateService> MakeNamecheap(ServiceAccount account);
