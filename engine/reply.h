#pragma once

#include <string>

// True when the update service's reply is none of its refusal codes. Only
// the exact, whole code refuses: anything more (a line break, a blank and an
// address) or another letter case counts as accepted, as does an empty reply.
bool ValidReply(const std::string& reply);
