#pragma once

// The check itself: one plain call from a copy of the settings to its
// outcome. engine/launcher.h runs it on a worker thread of its own (class
// Internet) and carries the outcome to the main thread.

#include <atomic>
#include <string>

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

// Fetches the web IP page and, when the address changed, sends the update.
// abort: when it becomes true, every exchange of the check fails at once.
CheckOutcome RunCheck(const CheckRequest& request, const CheckOptions& options,
                      const std::atomic<bool>* abort = nullptr);

std::string ExtractIP(std::string page);
bool IsValidIP(const std::string& text);
