#pragma once

#include <cstddef>
#include <string>

// True when the update service's reply is none of its refusal codes. Only
// the exact, whole code refuses: anything more (a line break, a blank and an
// address) or another letter case counts as accepted, as does an empty reply.
bool ValidReply(const std::string& reply);

// True when the reply says the service holds the address sent: a success
// reply, or "nochg" (it had it already). A refusal says it does not.
bool ServiceTookAddress(const std::string& reply);

// True when the reply says the service itself is down: "911" or "dnserr",
// alone or followed by more text. No update may go out for a while.
bool IsServiceOutage(const std::string& reply);

// Text for the message list and the activity log: control characters shown
// as "\r", "\n", "\t" or "\xNN", so a reply can never start a line of its
// own; cut after maxBytes with "..." added.
std::string VisibleText(const std::string& text, std::size_t maxBytes = 200);
