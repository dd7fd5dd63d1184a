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
        {CurrentSettings().Address, txtAddr, "missing: dyndns address"},
        {CurrentSettings().WebIP, txtWebIP, "missing: web ip address"},
        {CurrentSettings().UserName, txtUser, "missing: dyndns user name"},
        {CurrentSettings().Password, txtPass, "missing: dyndns password"},
    };
    bool complete = true;
    for (const Required& row : rows) {
        if (!row.setting.empty() || (row.edit == txtUser && !FUpdater->UserNameRequired()))
            continue;
        row.edit->setMarked(true);
        if (report)
            AddMessage(row.message);
        complete = false;
    }
    return complete;
}
