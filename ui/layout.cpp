#include "ui/tfrmmain.h"

#include <array>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QUrl>
#include <QWindow>

#include "buildconfig.h"
#include "ui/access.h"
#include "ui/fonts.h"
#include "ui/readme.h"
#include "ui/widgets.h"

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlue(0x00, 0x00, 0xFF);
// Text on the skin's own pale panels: dark whatever the desktop's palette.
const QColor kPanelText(0x00, 0x00, 0x00);

struct LabelLook {
    const char* name;
    int left, top;
    const char* caption;
    int points;
    bool bold;
    QColor colour;   // invalid: window text
    bool hand;
};

TLabel* MakeLabel(QWidget* parent, const LabelLook& s)
{
    auto* l = new TLabel(parent);
    l->setObjectName(QLatin1String(s.name));
    l->setFont(WindowFont(s.points, s.bold));
    if (s.colour.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, s.colour);
        l->setPalette(pal);
    }
    l->setCaption(QLatin1String(s.caption));
    l->move(s.left, s.top);
    if (s.hand)
        l->setCursor(Qt::PointingHandCursor);
    return l;
}

TImage* MakeImage(QWidget* parent, const char* name, int left, int top, bool autoSize, bool hand)
{
    auto* img = new TImage(parent);
    img->setObjectName(QLatin1String(name));
    img->move(left, top);
    img->setAutoSize(autoSize);
    if (!autoSize)
        img->resize(25, 25);
    if (hand)
        img->setCursor(Qt::PointingHandCursor);
    return img;
}

TShape* MakeFrame(QWidget* parent, const char* name, int top)
{
    auto* s = new TShape(parent);
    s->setObjectName(QLatin1String(name));
    s->setGeometry(8, top, 161, 15);
    return s;
}

TEdit* MakeEdit(QWidget* parent, const char* name, int top)
{
    auto* e = new TEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(9, top, 159, 13);
    e->setFont(WindowFont(8));
    return e;
}

// Every control's handler runs the way the framework runs command handlers:
// under Guard, so an exception ends up in the standard error box.
template <typename Sender, typename Signal, typename... Args>
void Wire(TfrmMain* window, Sender* sender, Signal signal, void (TfrmMain::*handler)(Args...))
{
    QObject::connect(sender, signal, window,
                     [window, handler](Args... args) { window->Guard([=] { (window->*handler)(args...); }); });
}

}   // namespace

void TfrmMain::CreateControls()
{
    InstallAccessibility();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral(NUVARI_TITLE));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowIcon(QIcon(DecodePicture(QStringLiteral(":/images/nuvari.png"))));
    setFont(WindowFont(8));
    setFixedSize(336, 372);

    // Hidden holders of the skins' pictures.
    imgOrgBack = MakeImage(this, "imgOrgBack", 0, 0, false, false);
    imgOrgList = MakeImage(this, "imgOrgList", 0, 0, false, false);
    imgOrgIP = MakeImage(this, "imgOrgIP", 0, 0, false, false);
    imgBackBlue = MakeImage(this, "imgBackBlue", 0, 0, false, false);
    imgListBlue = MakeImage(this, "imgListBlue", 0, 0, false, false);
    imgIPBlue = MakeImage(this, "imgIPBlue", 0, 0, false, false);
    imgFull = MakeImage(this, "imgFull", 0, 0, false, false);
    // Decoded when first used: the other skin's pictures and the full picture
    // need not take memory while nothing shows them (the heap's tuning for
    // that is in app/main.cpp).
    imgOrgBack->setSource(QStringLiteral(":/images/back.jpg"), true);
    imgOrgList->setSource(QStringLiteral(":/images/list.png"));
    imgOrgIP->setSource(QStringLiteral(":/images/ip.png"));
    imgBackBlue->setSource(QStringLiteral(":/images/back_blue.png"), true);
    imgListBlue->setSource(QStringLiteral(":/images/list_blue.png"));
    imgIPBlue->setSource(QStringLiteral(":/images/ip_blue.png"));
    imgFull->setSource(QStringLiteral(":/images/full.jpg"), true);
    for (TImage* holder : {imgOrgBack, imgOrgList, imgOrgIP, imgBackBlue, imgListBlue, imgIPBlue, imgFull})
        holder->hide();

    // Background, beneath everything else.
    imgBack = MakeImage(this, "imgBack", 0, 0, true, false);
    Wire(this, imgBack, &TImage::mousePressed, &TfrmMain::imgBackMouseDown);

    // Main view.
    imgIP = MakeImage(this, "imgIP", 85, 168, true, true);
    imgIP->setToolTip(QStringLiteral("Copy IP"));
    imgIP->setPicture(imgOrgIP->picture());
    Wire(this, imgIP, &TImage::clicked, &TfrmMain::imgIPClick);

    lblStatus = MakeLabel(this, {"lblStatus", 220, 171, "&Start", 10, false, kWhite, true});
    Wire(this, lblStatus, &TLabel::clicked, &TfrmMain::lblStatusClick);

    imgList = MakeImage(this, "imgList", 85, 200, true, false);
    imgList->setPicture(imgOrgList->picture());

    lblUp = MakeLabel(this, {"lblUp", 256, 336, "&Up", 7, false, kRed, true});
    Wire(this, lblUp, &TLabel::clicked, &TfrmMain::lblUpClick);
    lblDown = MakeLabel(this, {"lblDown", 280, 336, "&Down", 7, false, kRed, true});
    Wire(this, lblDown, &TLabel::clicked, &TfrmMain::lblDownClick);

    // Options view: frames first, so the edit boxes lie above them.
    lblAddr = MakeLabel(this, {"lblAddr", 8, 115, "Address:", 8, false, kWhite, false});
    shpAddr = MakeFrame(this, "shpAddr", 128);
    lblUser = MakeLabel(this, {"lblUser", 8, 147, "User Name:", 8, false, kWhite, false});
    shpUser = MakeFrame(this, "shpUser", 160);
    lblPass = MakeLabel(this, {"lblPass", 8, 179, "Password:", 8, false, kWhite, false});
    shpPass = MakeFrame(this, "shpPass", 192);
    lblWebIP = MakeLabel(this, {"lblWebIP", 8, 211, "Web IP:", 8, false, kWhite, false});
    lblTest = MakeLabel(this, {"lblTest", 56, 212, "(test)", 7, false, kWhite, true});
    lblTest->setToolTip(QStringLiteral("Verify that this is your IP"));
    Wire(this, lblTest, &TLabel::clicked, &TfrmMain::lblTestClick);
    shpWebIP = MakeFrame(this, "shpWebIP", 224);

    imgLogBox = MakeImage(this, "imgLogBox", 8, 246, true, true);
    imgLogTick = MakeImage(this, "imgLogTick", 8, 246, true, true);
    lblUseLog = MakeLabel(this, {"lblUseLog", 24, 247, "Use Activity.log", 8, false, kWhite, false});
    imgAutoBox = MakeImage(this, "imgAutoBox", 8, 268, true, true);
    imgAutoTick = MakeImage(this, "imgAutoTick", 8, 268, true, true);
    lblAutoStart = MakeLabel(this, {"lblAutoStart", 24, 269, "Auto Start", 8, false, kWhite, false});
    imgPictBox = MakeImage(this, "imgPictBox", 8, 288, true, true);
    imgPictTick = MakeImage(this, "imgPictTick", 8, 288, true, true);
    lblPict = MakeLabel(this, {"lblPict", 24, 288, "Show Images", 8, false, kWhite, false});
    imgKeyBox = MakeImage(this, "imgKeyBox", 174, 192, true, true);
    imgKeyTick = MakeImage(this, "imgKeyTick", 174, 192, true, true);
    lblKeyring = MakeLabel(this, {"lblKeyring", 190, 194, "Keep password in keyring", 7, false, kWhite, false});
    // One decoded picture each, shared by the boxes and the ticks.
    const QPixmap box = DecodePicture(QStringLiteral(":/images/box.png"));
    const QPixmap tick = DecodePicture(QStringLiteral(":/images/tick.png"));
    for (TImage* image : {imgLogBox, imgAutoBox, imgPictBox, imgKeyBox})
        image->setPicture(box);
    for (TImage* image : {imgLogTick, imgAutoTick, imgPictTick, imgKeyTick})
        image->setPicture(tick);
    Wire(this, imgLogBox, &TImage::clicked, &TfrmMain::ToggleUseLog);
    Wire(this, imgLogTick, &TImage::clicked, &TfrmMain::ToggleUseLog);
    Wire(this, imgAutoBox, &TImage::clicked, &TfrmMain::ToggleAutoStart);
    Wire(this, imgAutoTick, &TImage::clicked, &TfrmMain::ToggleAutoStart);
    Wire(this, imgPictBox, &TImage::clicked, &TfrmMain::ToggleShowImages);
    Wire(this, imgPictTick, &TImage::clicked, &TfrmMain::ToggleShowImages);
    Wire(this, imgKeyBox, &TImage::clicked, &TfrmMain::ToggleKeyring);
    Wire(this, imgKeyTick, &TImage::clicked, &TfrmMain::ToggleKeyring);

    // Small as "(test)"; the arrows red as the list's Up and Down.
    lblPage = MakeLabel(this, {"lblPage", 62, 116, "1/1", 7, false, kWhite, false});
    lblPrev = MakeLabel(this, {"lblPrev", 88, 115, "<", 8, true, kRed, true});
    lblPrev->setToolTip(QStringLiteral("Previous name (page up)"));
    Wire(this, lblPrev, &TLabel::clicked, &TfrmMain::lblPrevClick);
    lblNext = MakeLabel(this, {"lblNext", 102, 115, ">", 8, true, kRed, true});
    lblNext->setToolTip(QStringLiteral("Next name (page down)"));
    Wire(this, lblNext, &TLabel::clicked, &TfrmMain::lblNextClick);
    lblAdd = MakeLabel(this, {"lblAdd", 122, 116, "(add)", 7, false, kWhite, true});
    lblAdd->setToolTip(QStringLiteral("Add a host name"));
    Wire(this, lblAdd, &TLabel::clicked, &TfrmMain::lblAddClick);
    lblRemove = MakeLabel(this, {"lblRemove", 150, 116, "(remove)", 7, false, kWhite, true});
    lblRemove->setToolTip(QStringLiteral("Remove this host name"));
    Wire(this, lblRemove, &TLabel::clicked, &TfrmMain::lblRemoveClick);

    lblOK = MakeLabel(this, {"lblOK", 8, 314, "o&kay", 8, true, kWhite, true});
    Wire(this, lblOK, &TLabel::clicked, &TfrmMain::lblOKClick);
    lblCancel = MakeLabel(this, {"lblCancel", 8, 330, "&cancel", 8, true, kWhite, true});
    Wire(this, lblCancel, &TLabel::clicked, &TfrmMain::lblCancelClick);

    // About view, on the list panel.
    lblAbout1 = MakeLabel(this, {"lblAbout1", 96, 209, "Nuvari", 10, true, kPanelText, false});
    lblAbout2 = MakeLabel(this, {"lblAbout2", 96, 232, "(c) 2026 the Nuvari developers", 9, false, kPanelText, false});
    lblAbout3 = MakeLabel(this, {"lblAbout3", 96, 248, NUVARI_HOMEPAGE, 9, false, kBlue, true});
    Wire(this, lblAbout3, &TLabel::clicked, &TfrmMain::OpenHomePage);
    lblAbout4 = MakeLabel(this, {"lblAbout4", 96, 264, "readme.txt", 8, false, kBlue, true});
    Wire(this, lblAbout4, &TLabel::clicked, &TfrmMain::lblAbout4Click);
    lblAbout5 = MakeLabel(this, {"lblAbout5", 96, 320, "\"your address, kept\"", 8, false, kPanelText, false});

    // Title-bar buttons and the full-picture view's way out.
    lblOptions = MakeLabel(this, {"lblOptions", 258, 0, "o", 14, true, kRed, true});
    lblOptions->setToolTip(QStringLiteral("Options (alt+o)"));
    Wire(this, lblOptions, &TLabel::clicked, &TfrmMain::lblOptionsClick);
    lblAbout = MakeLabel(this, {"lblAbout", 274, 0, "?", 14, true, kRed, true});
    lblAbout->setToolTip(QStringLiteral("About (alt+a)"));
    Wire(this, lblAbout, &TLabel::clicked, &TfrmMain::lblAboutClick);
    lblMinimize = MakeLabel(this, {"lblMinimize", 290, 0, "..", 14, true, kRed, true});
    lblMinimize->setToolTip(QStringLiteral("Minimize"));
    Wire(this, lblMinimize, &TLabel::clicked, &TfrmMain::lblMinimizeClick);
    lblQuit = MakeLabel(this, {"lblQuit", 314, 0, "x", 14, true, kRed, true});
    lblQuit->setAutoSize(false);
    lblQuit->resize(22, 25);
    lblQuit->setToolTip(QStringLiteral("Quit"));
    Wire(this, lblQuit, &TLabel::clicked, &TfrmMain::lblQuitClick);
    lblFull = MakeLabel(this, {"lblFull", 3, 0, "!", 14, true, kRed, true});
    Wire(this, lblFull, &TLabel::clicked, &TfrmMain::lblFullClick);

    // Edit boxes last: above their frames and every picture and label.
    txtAddr = MakeEdit(this, "txtAddr", 129);
    txtUser = MakeEdit(this, "txtUser", 161);
    txtPass = MakeEdit(this, "txtPass", 193);
    txtPass->setEchoMode(QLineEdit::Password);
    txtWebIP = MakeEdit(this, "txtWebIP", 225);
    Wire(this, txtAddr, &TEdit::entered, &TfrmMain::txtAddrEnter);
    WatchForAdd();
    for (TEdit* edit : {txtAddr, txtUser, txtPass, txtWebIP})
        Wire(this, edit, &TEdit::keyReleased, &TfrmMain::HandleKey);

    for (const std::vector<QWidget*>& hidden : {OptionsControls(), AboutLabels(), std::vector<QWidget*>{lblFull}})
        for (QWidget* w : hidden)
            w->hide();

    // Tab reaches every control that acts, in each view's reading order with
    // the title bar last; a click focuses only the edit boxes, and only they
    // keep the keys: the others hand them on to FormKeyUp. The window itself
    // is no Tab stop. The view's first control takes the focus when the
    // window is activated: the address box in the options view, as before.
    for (QWidget* w : findChildren<QWidget*>())
        if (!qobject_cast<TEdit*>(w))
            w->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    QWidget* const chain[] = {imgIP,      lblStatus,   imgList,    lblUp,       lblDown,   txtAddr,
                              txtUser,    txtPass,     txtWebIP,   lblTest,     imgLogBox, imgLogTick,
                              imgAutoBox, imgAutoTick, imgPictBox, imgPictTick, lblOK,     lblCancel,
                              lblPrev,    lblNext,     lblAdd,     lblRemove,   lblAbout3, lblAbout4,
                              lblFull,    lblOptions,  lblAbout,   lblMinimize, lblQuit};
    FFocusMark = new TFocusMark(this);
    QWidget* previous = nullptr;
    for (QWidget* control : chain) {
        if (!qobject_cast<TEdit*>(control))
            control->setFocusPolicy(Qt::TabFocus);
        FFocusMark->watch(control);
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }

    DescribeControls();
    // The focus mark takes a control's text colour: the pictures' is white,
    // as the captions beside them.
    for (TImage* image : {imgIP, imgList, imgLogBox, imgLogTick, imgAutoBox, imgAutoTick, imgPictBox, imgPictTick}) {
        QPalette pal = image->palette();
        pal.setColor(QPalette::WindowText, kWhite);
        image->setPalette(pal);
    }

    mnuTray = new QMenu(this);
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    mniRestore = mnuTray->addAction(QStringLiteral("&Restore"));
    mniRestore->setObjectName(QStringLiteral("mniRestore"));
    mniCopyIP = mnuTray->addAction(QStringLiteral("&Copy IP"));
    mniCopyIP->setObjectName(QStringLiteral("mniCopyIP"));
    // Not in the menu yet: FormCreate adds it while webip6 is set.
    mniCopyIP6 = new QAction(QStringLiteral("Copy IP&v6"), mnuTray);
    mniCopyIP6->setObjectName(QStringLiteral("mniCopyIP6"));
    mniSeperator = mnuTray->addSeparator();
    mniSeperator->setObjectName(QStringLiteral("mniSeperator"));
    mniExit = mnuTray->addAction(QStringLiteral("E&xit"));
    mniExit->setObjectName(QStringLiteral("mniExit"));
    Wire(this, mniRestore, &QAction::triggered, &TfrmMain::mniRestoreClick);
    Wire(this, mniCopyIP, &QAction::triggered, &TfrmMain::mniCopyIPClick);
    Wire(this, mniCopyIP6, &QAction::triggered, &TfrmMain::mniCopyIP6Click);
    Wire(this, mniExit, &QAction::triggered, &TfrmMain::mniExitClick);
}

void TfrmMain::ApplyBackground()
{
    imgBack->setPicture(CurrentSettings().ShowImages ? imgOrgBack->picture() : imgBackBlue->picture());
    setFixedSize(imgBack->size());
    // The skin not chosen is decoded again should it ever be chosen.
    const std::array<TImage*, 3> unused = CurrentSettings().ShowImages
        ? std::array<TImage*, 3>{imgBackBlue, imgListBlue, imgIPBlue}
        : std::array<TImage*, 3>{imgOrgBack, imgOrgList, imgOrgIP};
    for (TImage* holder : unused)
        holder->releasePicture();
}

void TfrmMain::imgBackMouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    // The window manager moves the window as if its caption bar were dragged.
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

void TfrmMain::OpenHomePage() { QDesktopServices::openUrl(QUrl(QStringLiteral(NUVARI_HOMEPAGE))); }

void TfrmMain::lblAbout4Click()
{
    const QString readme =
        ReadmeFile(QDir::currentPath(), QCoreApplication::applicationDirPath(), QStringLiteral(NUVARI_SOURCE_README));
    QDesktopServices::openUrl(QUrl::fromLocalFile(readme));
}
