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
// own; cut after maxBytes with "..." added. Bytes above 0x7f: well-formed
// UTF-8 stays, except U+0080 to U+009F (the C1 controls, NEL among them),
// U+2028 and U+2029, whose bytes are shown as "\xNN"; any other byte 0x80
// to 0x9f (a C1 control in an 8-bit code page) is shown so too.
std::string VisibleText(const std::string& text, std::size_t maxBytes = 200);
