#pragma once

// A real TfrmMain in a temporary working folder, with a fixed clock, a fixed
// locale and error boxes captured instead of shown.

#include <memory>
#include <string>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "settings/config.h"
#include "settings/password.h"
#include "support/window_probe.h"
#include "ui/tfrmmain.h"
#include "ui/widgets.h"

// The picture a panel or tick box shows now.
inline QImage Shown(const TImage* image) { return image->picture().toImage(); }

// A control of the window, found by its name as a user finds it by sight.
template <class T>
T* Control(const QObject& window, const char* name)
{
    T* control = window.findChild<T*>(QLatin1String(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}
inline TLabel* Label(const QObject& w, const char* name) { return Control<TLabel>(w, name); }
inline TImage* Image(const QObject& w, const char* name) { return Control<TImage>(w, name); }
inline TEdit* Edit(const QObject& w, const char* name) { return Control<TEdit>(w, name); }
inline QAction* Action(const QObject& w, const char* name) { return Control<QAction>(w, name); }
// Presses a label or picture as a user does.
inline void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
inline QTimer* TimerOf(const QObject& w) { return Control<QTimer>(w, "Timer"); }
// The check timer's time is up now.
inline void FireTimer(const QObject& w) { QMetaObject::invokeMethod(TimerOf(w), "timeout"); }

// Minimises the window into the tray (one must be there) as the title bar's
// button does; the window goes there once the minimise has finished.
inline void Minimise(TfrmMain& w)
{
    Click(Label(w, "lblMinimize"));
    QTRY_VERIFY(Probe(w).FInTray());
}

// Types the settings into the options boxes, sets the three ticks and
// presses okay, as a user does; opens the options view first if it is closed.
inline void EnterOptions(const QObject& w, const Settings& s)
{
    if (Edit(w, "txtAddr")->isHidden())
        Click(Label(w, "lblOptions"));
    const auto type = [&w](const char* box, const std::string& text) {
        Edit(w, box)->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    };
    type("txtAddr", s.Address);
    type("txtWebIP", s.WebIP);
    type("txtUser", s.UserName);
    type("txtPass", s.Password);
    // Either picture of a pair flips it; the tick shows while it is on.
    const auto tick = [&w](const char* tick, const char* box, bool on) {
        if (Image(w, tick)->isHidden() == on)
            Click(Image(w, on ? box : tick));
    };
    tick("imgLogTick", "imgLogBox", s.UseLog);
    tick("imgAutoTick", "imgAutoBox", s.AutoStart);
    tick("imgPictTick", "imgPictBox", s.ShowImages);
    Click(Label(w, "lblOK"));
}

class WindowFixture {
public:
    WindowFixture()
    {
        FOldDir = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        env.now = [this] { return clock; };
        env.monotonicMs = [this] { return uptimeMs; };
        env.locale = QLocale(QStringLiteral("en_US"));
        env.passphrase = "Obscure42(%s)";
        env.updateServer = "http://127.0.0.1:9";
        env.check.connectTimeoutSeconds = 5;
        env.check.totalTimeoutSeconds = 10;
        env.errorBox = [this](QWidget*, const QString& text) { errors << text; };
        // Tests never listen to the real system bus.
        env.desktopEvents = [] { return std::make_unique<DesktopEvents>(); };
        // Nor the session bus's keyring, unless a test starts one of its own.
        env.useKeyring = false;
    }
    ~WindowFixture()
    {
        window.reset();
        QDir::setCurrent(FOldDir);
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // Writes nuvari.ini (or any file) into the working folder.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(FDir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile f(FDir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path(const QString& name) const { return FDir.filePath(name); }

    // Settings with all four required values filled in.
    static Settings completeSettings()
    {
        Settings s;
        s.Address = "host.example.org";
        s.UserName = "user";
        s.Password = "pw-for-tests";
        s.WebIP = "http://127.0.0.1:9/";
        s.LastIP = "11.1.2.3";
        return s;
    }
    // Settings with only the activity log switched on.
    static Settings loggingSettings()
    {
        Settings s;
        s.UseLog = true;
        return s;
    }
    // Writes nuvari.ini as the program would, the passwords encoded.
    void writeSettings(Settings s)
    {
        s.Password = EncodePassword(s.Password, env.passphrase);
        for (HostSettings& h : s.MoreHosts)
            h.Password = EncodePassword(h.Password, env.passphrase);
        WriteSettings(FDir.filePath(QStringLiteral("nuvari.ini")).toStdString(), s);
    }
    // Decides what TfrmMain::TrayAvailable() answers.
    void forceTray(bool available)
    {
        env.trayAvailable = [available] { return available; };
    }

    // Constructs the window and runs FormCreate through the error boundary.
    TfrmMain& create()
    {
        window = std::make_unique<TfrmMain>(env);
        window->Guard([this] { window->FormCreate(); });
        return *window;
    }
    // Opens the window as the program does with complete settings, shown.
    TfrmMain& openComplete(bool trayAvailable = true, const Settings& s = completeSettings())
    {
        forceTray(trayAvailable);
        writeSettings(s);
        TfrmMain& w = create();
        w.ShowCentred();
        return w;
    }
    // Destroys the window (FormDestroy runs).
    void destroy() { window.reset(); }

    TfrmMainEnv env;
    QDateTime clock = QDateTime(QDate(2005, 5, 14), QTime(15, 7, 9));
    qint64 uptimeMs = 3600000;   // the machine's own clock, which no one sets
    QStringList errors;
    std::unique_ptr<TfrmMain> window;

private:
    QTemporaryDir FDir;
    QString FOldDir;
};
