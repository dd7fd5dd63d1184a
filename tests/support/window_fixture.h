#pragma once

// A real TfrmMain in a temporary working folder, with a fixed clock, a fixed
// locale and error boxes captured instead of shown.

#include "ui/main.h"

#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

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

    // Constructs the window and runs FormCreate through the error boundary.
    TfrmMain& create()
    {
        window = std::make_unique<TfrmMain>(env);
        window->Guard([this] { window->FormCreate(); });
        return *window;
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
