#include "ui/main.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QPalette>

bool TfrmMain::CheckSettings(bool report)
{
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor black(0x00, 0x00, 0x00);
    const QColor red(0xFF, 0x00, 0x00);
    const QColor white(0xFF, 0xFF, 0xFF);

    for (TEdit* edit : {txtAddr, txtWebIP, txtUser, txtPass})
        edit->setColours(window, black);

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
        row.edit->setColours(red, white);
        if (report)
            AddMessage(row.message);
        complete = false;
    }
    return complete;
}
