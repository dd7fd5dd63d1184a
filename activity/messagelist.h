#pragma once

// The message list behind the list panel: its lines, the first line of the
// page shown (FListTop) and the count of checks skipped since checking began
// (FSkipCount). Only this type changes them.

#include <cstdint>
#include <string>
#include <vector>

#include "activity/listpage.h"

class MessageList {
public:
    // A new line puts the page start ten lines before the end, so the last
    // page shows it; before the first ten lines it lies before the start.
    void Add(std::string line);
    // Pages by ten lines, not held inside the list: the next drawing brings
    // the start back (see ListTopInside).
    void ScrollUp();
    void ScrollDown();
    // The page a drawing shows; brings the page start into the list.
    ListPage DrawnPage();
    std::vector<std::string> Lines(const ListPage& page) const;

    void CountSkip() { ++FSkipCount; }
    void ResetSkips() { FSkipCount = 0; }
    void Clear();

    const std::vector<std::string>& Messages() const { return FMessages; }
    std::int32_t Count() const { return static_cast<std::int32_t>(FMessages.size()); }
    std::int32_t ListTop() const { return FListTop; }
    std::int32_t SkipCount() const { return FSkipCount; }

private:
    std::vector<std::string> FMessages;
    std::int32_t FListTop = 0;
    std::int32_t FSkipCount = 0;
};
