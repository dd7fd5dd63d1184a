#include "ui/tfrmmain.h"

#include <exception>
#include <string>

#include "activity/activitylog.h"
#include "activity/timestamp.h"
#include "ui/access.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

const char* const kActivityLog = "./activity.log";

}   // namespace

void TfrmMain::Log(const std::string& message)
{
    if (CurrentSettings().UseLog) {
        // The date-time text is the program's own; it goes out in the system's
        // 8-bit encoding. The message goes out byte for byte.
        const QByteArray stamp = LogDateTimeText(FEnv.now(), FEnv.locale).toLocal8Bit();
        std::string line(stamp.constData(), static_cast<std::size_t>(stamp.size()));
        line += ' ';
        line += message;
        line += "\r\n";
        // The log records what happens; it never decides it. A failed line
        // is reported where the operation ends (Guard; a check's drops it), and the
        // operation, its message in the list included, goes on.
        try {
            AppendLogLine(kActivityLog, line);
        } catch (const std::exception& e) {
            if (!FLogError)
                FLogError = e.what();
        }
    }
    AddMessage(message);
}

void TfrmMain::AddMessage(const std::string& message)
{
    FMessageList.Add(FromQ(ListTimeText(FEnv.now().time(), FEnv.locale)) + ": " + message);
    DrawList();
    AnnounceText(imgList, true);   // the newest line ends the page shown
}

void TfrmMain::ScrollUp()
{
    FMessageList.ScrollUp();
    DrawList();
    AnnounceText(imgList, false);
}

void TfrmMain::ScrollDown()
{
    FMessageList.ScrollDown();
    DrawList();
    AnnounceText(imgList, false);
}

void TfrmMain::lblUpClick() { ScrollUp(); }
void TfrmMain::lblDownClick() { ScrollDown(); }
