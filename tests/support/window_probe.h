#pragma once

// Tests' and benchmarks' one look inside TfrmMain: its state, read as it
// stands, and the few set-ups no control of the window can make.

#include "ui/main.h"

class TfrmMainProbe {
public:
    explicit TfrmMainProbe(TfrmMain& window) : w(window) {}

    // message list
    const std::vector<std::string>& FMessages() const { return w.FMessageList.Messages(); }
    std::int32_t FListTop() const { return w.FMessageList.ListTop(); }
    std::int32_t FSkipCount() const { return w.FMessageList.SkipCount(); }
    // To arrange a list (a long one, a skip count) without running checks.
    MessageList& FMessageList() { return w.FMessageList; }
    void SetFSkipCount(std::int32_t skips)
    {
        w.FMessageList.ResetSkips();
        for (std::int32_t i = 0; i < skips; ++i)
            w.FMessageList.CountSkip();
    }

private:
    TfrmMain& w;
};

inline TfrmMainProbe Probe(TfrmMain& window) { return TfrmMainProbe(window); }
