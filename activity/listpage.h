#pragma once

// The list panel's page arithmetic: which lines of the message list a drawing
// shows, and the texts of its footer row. Pure functions.

#include <cstdint>
#include <string>

struct ListPage {
    std::int32_t top = 0;     // the page's start, brought into the list
    std::int32_t first = 0;   // index of the first line shown
    std::int32_t last = -1;   // index of the last line shown
};

// Brings a page start into a list of `count` lines (count > 0): while it lies
// past the last line it goes back by ten, then it is raised to 0 if negative.
// A page step past the end thus returns to the page it came from.
std::int32_t ListTopInside(std::int32_t top, std::int32_t count);

// The page a drawing shows for the page start `top`; an empty page for an
// empty list (nothing is drawn then).
ListPage PageOf(std::int32_t top, std::int32_t count);

// "%d..%d of %d", counted from 1: "16..25 of 25".
std::string PageFooter(const ListPage& page, std::int32_t count);

// "skip:%d", or nothing when no check was skipped.
std::string SkipText(std::int32_t skipCount);
