#include "engine/reply.h"

#include <array>
#include <string_view>

namespace {

// Compared in this order; the first equal one decides.
constexpr std::array<std::string_view, 8> kRefusalCodes{
    "!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys",
};

} // namespace

bool ValidReply(const std::string& reply)
{
    for (const std::string_view code : kRefusalCodes)
        if (reply == code)
            return false;
    return true;
}
