#pragma once

// A real TfrmMain in a temporary working folder, with a fixed clock, a fixed
// locale and error boxes captured instead of shown.

#include "settings/config.h"
#include "settings/password.h"
#include "ui/main.h"
#include "ui/widgets.h"

#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

// The picture a panel or tick box shows now.
inline QImage Shown(const TImage* image) { return image->picture().toImage(); }

class WindowFixture {
public:
    WindowFixture()
    {
        FOldDir = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        env.now = [this] { return clock; };
        env.locale = QLocale(QStringLiteral("en_US"));
        env.passphrase = "Obscure42(%s)";
        env.check.updateServer = "http://127.0.0.1:9";
        env.check.connectTimeoutSeconds = 5;
        env.check.totalTimeoutSeconds = 10;
        env.errorBox = [this](QWidget*, const QString& text) { errors << text; };
        // Tests never listen to the real system bus.
        env.desktopEvents = [] { return std::make_unique<DesktopEvents>(); };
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
        s.LastIP = "10.1.2.3";
        return s;
    }
    // Writes nuvari.ini as the program would, the password encoded.
    void writeSettings(Settings s)
    {
        s.Password = EncodePassword(s.Password, env.passphrase);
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
    QStringList errors;
    std::unique_ptr<TfrmMain> window;

private:
    QTemporaryDir FDir;
    QString FOldDir;
};
