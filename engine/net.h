#pragma once

// The check itself: one plain call from a copy of the settings to its
// outcome. engine/launcher.h runs it on a worker thread of its own (class
// CheckWorker) and carries the outcome to the main thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

// Fetches the web IP page and, when the address changed, sends the update.
// abort: when it becomes true, every exchange of the check fails at once.
CheckOutcome RunCheck(const CheckRequest& request, const CheckOptions& options,
                      const std::atomic<bool>* abort = nullptr);

// A check of several host names: each address source is read once (the
// first request's WebIP and WebIP6 stand for all), then each name gets its
// own update in turn, by its own request's rules. One outcome per request,
// in their order; one name's failure never keeps the next from its turn.
// done: called with each outcome and its request's position as soon as that
// name's turn ends, before the next one's (SourceNotes are not in it yet).
std::vector<CheckOutcome> RunChecks(const std::vector<CheckRequest>& requests, const CheckOptions& options,
                                    const std::atomic<bool>* abort = nullptr,
                                    const std::function<void(std::size_t, const CheckOutcome&)>& done = {});

// The sources of "webip", separated by spaces: pages, tried in order.
std::vector<std::string> SplitSources(const std::string& webIP);

// Why a dotted-quad or IPv6 address may never be published ("private",
// "loopback", "reserved", ...), or nullptr for one the internet can reach:
// every block IANA's special-purpose registries mark as not globally
// reachable, but the documentation blocks. Such an address reaches no one
// from outside: sent, it would point the name at nothing.
const char* UnpublishableReason(const std::string& address);

// The first address in the page text, or "error" when it holds none.
std::string ExtractIP(std::string page);
// A dotted-quad address: four decimal parts 0 to 255, no leading zeros.
bool IsValidIP(const std::string& text);

// The first global unicast (2000::/3) IPv6 address in the page that
// UnpublishableReason lets through, in its canonical short form; empty when
// there is none. Other addresses are passed over: an update must never name them.
std::string ExtractIP6(const std::string& page);
// True for such an IPv6 address in canonical form.
bool IsUsableIP6(const std::string& text);

// nuvari.ini's "ip6form": empty or "myip", "myipv6", "split"; none for any other text.
std::optional<IP6Form> ParseIP6Form(const std::string& text);
