#include "ui/main.h"

#include <QMessageBox>

#include "buildconfig.h"

TfrmMainEnv TfrmMainEnv::Default()
{
    TfrmMainEnv env;
    env.check.updateServer = NUVARI_UPDATE_SERVER;
    env.check.caFile = NUVARI_TEST_CA_FILE;   // empty except in end-to-end test builds
    env.passphrase = NUVARI_PASSPHRASE;
    env.errorBox = [](QWidget* owner, const QString& text) {
        QMessageBox::critical(owner, QStringLiteral(NUVARI_TITLE), text);
    };
    return env;
}
