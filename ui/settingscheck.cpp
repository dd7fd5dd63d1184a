#include "ui/tfrmmain.h"

#include "ui/widgets.h"

bool TfrmMain::CheckSettings(bool report)
{
    // Normal letters come from the desktop's palette like the field: fixed
    // black letters vanish on a dark theme's field.
    for (TEdit* edit : {txtAddr, txtWebIP, txtUser, txtPass})
        edit->setMarked(false);

    struct Required {
        const std::string& setting;
        TEdit* edit;
        const char* message;
    };
    const Required rows[] = {
        {FAddress, txtAddr, "missing: dyndns address"},
        {FWebIP, txtWebIP, "missing: web ip address"},
        {FUserName, txtUser, "missing: dyndns user name"},
        {FPassword, txtPass, "missing: dyndns password"},
    };
    bool complete = true;
    for (const Required& row : rows) {
        if (!row.setting.empty())
            continue;
        row.edit->setMarked(true);
        if (report)
            AddMessage(row.message);
        complete = false;
    }
    return complete;
}
