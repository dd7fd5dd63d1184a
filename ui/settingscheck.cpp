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
    bool complete = true;
    for (std::size_t i = 0; i < FUpdater->HostCount(); ++i) {
        const HostSettings& host = FUpdater->Host(i);
        const Required rows[] = {
            {host.Address, txtAddr, "missing: dyndns address"},
            {CurrentSettings().WebIP, txtWebIP, "missing: web ip address"},
            {host.UserName, txtUser, "missing: dyndns user name"},
            {host.Password, txtPass, "missing: dyndns password"},
        };
        for (const Required& row : rows) {
            if (row.edit == txtWebIP && i > 0)
                continue;   // shared: told once
            if (!row.setting.empty() || (row.edit == txtUser && !FUpdater->UserNameRequired(i)))
                continue;
            if (row.edit == txtPass && FUpdater->PasswordWaiting(i))
                continue;   // in the keyring, not read yet
            // The boxes show one name's page: the shown one's are marked.
            if (i == FPage || row.edit == txtWebIP)
                row.edit->setMarked(true);
            if (report)
                AddMessage(NamePrefix(i, host.Address) + row.message);
            complete = false;
        }
    }
    return complete;
}
