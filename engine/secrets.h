#pragma once

// The keys of an account kept out of every text a server sends back: a reply
// may echo what it was sent (an error page with the query, a message naming
// the key, the Authorization header), in any of the forms it travelled in.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The text with each of the secrets in it shown as "***". A secret counts
// however the text spells it: in either letter case, percent-encoded, with
// "+" for a blank, in JSON escapes ("\u0041", "\/") or as XML character
// references ("&#65;", "&amp;"), or any mix of these.
// Spans of the text given as kept ([first, last) pairs, in their order in
// the text) are copied as they are: no hidden secret starts in them.
std::string HideSecrets(std::string text, const std::vector<std::string>& secrets,
                        const std::vector<std::pair<std::size_t, std::size_t>>& kept = {});

// A dyndns2 account's secrets: the password, and the credentials of the
// Basic Authorization header that carries it (Base64 of "user:password").
std::vector<std::string> BasicSecrets(const std::string& userName, const std::string& password);
