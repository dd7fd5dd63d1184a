#include "activity/listpage.h"

#include <algorithm>

std::int32_t ListTopInside(std::int32_t top, std::int32_t count)
{
    const std::int64_t lastLine = std::int64_t{count} - 1;
    std::int64_t t = top;
    if (t > lastLine) {
        // As many steps of ten as a loop would take, without the loop: the
        // start may have been paged far past the end while nothing was drawn.
        const std::int64_t steps = (t - lastLine + 9) / 10;
        t -= steps * 10;
    }
    return static_cast<std::int32_t>(std::max<std::int64_t>(t, 0));
}

ListPage PageOf(std::int32_t top, std::int32_t count)
{
    if (count <= 0)
        return ListPage{top, 0, -1};
    ListPage page;
    page.top = ListTopInside(top, count);
    page.first = page.top;
    page.last = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{page.first} + 9, count - 1));
    return page;
}

std::string PageFooter(const ListPage& page, std::int32_t count)
{
    return std::to_string(std::int64_t{page.first} + 1) + ".." + std::to_string(std::int64_t{page.last} + 1) + " of "
        + std::to_string(count);
}

std::string SkipText(std::int32_t skipCount)
{
    return skipCount > 0 ? "skip:" + std::to_string(skipCount) : std::string();
}
