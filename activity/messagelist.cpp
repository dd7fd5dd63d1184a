#include "activity/messagelist.h"

#include <utility>

void MessageList::Add(std::string line)
{
    FMessages.push_back(std::move(line));
    FListTop = Count() - 10;
}

void MessageList::ScrollUp() { FListTop -= 10; }

void MessageList::ScrollDown() { FListTop += 10; }

ListPage MessageList::DrawnPage()
{
    const ListPage page = PageOf(FListTop, Count());
    FListTop = page.top;
    return page;
}

std::vector<std::string> MessageList::Lines(const ListPage& page) const
{
    if (page.last < page.first)
        return {};
    return std::vector<std::string>(FMessages.begin() + page.first, FMessages.begin() + page.last + 1);
}

void MessageList::Clear()
{
    FMessages.clear();
    FListTop = 0;
    FSkipCount = 0;
}
