#pragma once

// A home router of Debian's miniupnpd in network namespaces made for one
// run: a client namespace and a router namespace joined by a veth pair
// (192.168.77.2 and .1, the client's default route via the router), the
// router's external side on a second veth pair inside the router. Make()
// moves the calling thread into the client namespace: what it binds, and the
// processes it starts, live there. Root only. Everything goes with the object.

#include <memory>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

class RouterLab {
public:
    // The router's address on the client's side.
    static constexpr const char* kLanAddress = "192.168.77.1";

    RouterLab() = default;
    RouterLab(const RouterLab&) = delete;
    RouterLab& operator=(const RouterLab&) = delete;
    ~RouterLab()
    {
        Stop();
        if (FHome >= 0) {
            static_cast<void>(::setns(FHome, CLONE_NEWNET));
            ::close(FHome);
        }
        if (FMade) {
            static_cast<void>(Ip(QStringLiteral("netns del ") + FClient));
            static_cast<void>(Ip(QStringLiteral("netns del ") + FRouter));
        }
    }

    // False with the reason where the lab cannot be made here.
    bool Make(QString& why)
    {
        if (::geteuid() != 0) {
            why = QStringLiteral("network namespaces need root");
            return false;
        }
        FMiniupnpd = QStandardPaths::findExecutable(QStringLiteral("miniupnpd"),
                                                    {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (FMiniupnpd.isEmpty()) {
            why = QStringLiteral("miniupnpd is not installed (scripts/deps.sh test)");
            return false;
        }
        const QString tag = QString::number(::getpid());
        FClient = QStringLiteral("nvr-client-") + tag;
        FRouter = QStringLiteral("nvr-router-") + tag;
        FLan = QStringLiteral("nvp") + tag;
        if (!Ip(QStringLiteral("netns add ") + FClient)) {
            why = QStringLiteral("no network namespace may be made here");
            return false;
        }
        FMade = true;
        const QString client = QStringLiteral("nvl") + tag;
        const QString steps[] = {
            QStringLiteral("netns add %1").arg(FRouter),
            QStringLiteral("link add %1 type veth peer name %2").arg(client, FLan),
            QStringLiteral("link set %1 netns %2").arg(client, FClient),
            QStringLiteral("link set %1 netns %2").arg(FLan, FRouter),
            QStringLiteral("-n %1 link set lo up").arg(FClient),
            QStringLiteral("-n %1 addr add 192.168.77.2/24 dev %2").arg(FClient, client),
            QStringLiteral("-n %1 link set %2 up").arg(FClient, client),
            QStringLiteral("-n %1 route add default via 192.168.77.1").arg(FClient),
            QStringLiteral("-n %1 link set lo up").arg(FRouter),
            QStringLiteral("-n %1 addr add 192.168.77.1/24 dev %2").arg(FRouter, FLan),
            QStringLiteral("-n %1 link set %2 up").arg(FRouter, FLan),
            // The external side: a veth pair, as no dummy module may be loaded.
            QStringLiteral("-n %1 link add ext0 type veth peer name ext1").arg(FRouter),
            QStringLiteral("-n %1 link set ext0 up").arg(FRouter),
            QStringLiteral("-n %1 link set ext1 up").arg(FRouter),
        };
        for (const QString& step : steps) {
            if (!Ip(step)) {
                why = QStringLiteral("ip ") + step + QStringLiteral(" failed");
                return false;
            }
        }
        FHome = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns =
            ::open(QFile::encodeName(QStringLiteral("/run/netns/") + FClient).constData(), O_RDONLY | O_CLOEXEC);
        const bool entered = FHome >= 0 && ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
        if (!entered)
            why = QStringLiteral("cannot enter the client namespace");
        return entered;
    }

    // miniupnpd with that external address; false when it does not come up.
    bool Start(const char* external, bool upnp, bool natpmp)
    {
        Stop();
        if (!Ip(QStringLiteral("-n %1 addr flush dev ext0").arg(FRouter))
            || !Ip(QStringLiteral("-n %1 addr add %2/24 dev ext0").arg(FRouter, QLatin1String(external))))
            return false;
        const QString conf = FDir.filePath(QStringLiteral("miniupnpd.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("ext_ifname=ext0\nlistening_ip=" + FLan.toLatin1() + "\nenable_upnp=" + (upnp ? "yes" : "no")
                   + "\nenable_natpmp=" + (natpmp ? "yes" : "no")
                   + "\nsecure_mode=yes\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6b9a3711\n"
                     "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
        file.close();
        FDaemon.setProcessChannelMode(QProcess::MergedChannels);
        // "-d" keeps it in the foreground: ours to end, never left behind as a daemon.
        FDaemon.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), FRouter, FMiniupnpd, QStringLiteral("-d"),
                       QStringLiteral("-f"), conf, QStringLiteral("-P"),
                       FDir.filePath(QStringLiteral("miniupnpd.pid"))});
        // Its last words before it serves.
        const QByteArray ready = natpmp ? "Listening for NAT-PMP" : "HTTP listening on port";
        QByteArray said;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                said += FDaemon.readAll();
                return said.contains(ready) || FDaemon.state() == QProcess::NotRunning;
            },
            20000));
        if (FDaemon.state() != QProcess::Running || !said.contains(ready)) {
            qWarning("miniupnpd: %s", said.constData());
            return false;
        }
        // The SSDP socket comes after the HTTP one and says nothing: a search
        // sent before it is there finds no router.
        if (upnp && !QTest::qWaitFor([this] { return SsdpBound(); }, 20000)) {
            qWarning("miniupnpd: no SSDP socket");
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (FDaemon.state() == QProcess::NotRunning)
            return;
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(10000)) {
            FDaemon.kill();
            FDaemon.waitForFinished(10000);
        }
    }

    // A socket of the router namespace, -1 when none could be made: for a
    // router of the test's own in the daemon's place.
    int RouterSocket(int type) const
    {
        int fd = -1;
        std::thread([&] {
            const int ns =
                ::open(QFile::encodeName(QStringLiteral("/run/netns/") + FRouter).constData(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0)
                fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
            if (ns >= 0)
                ::close(ns);
        }).join();
        return fd;
    }

private:
    bool SsdpBound() const
    {
        QProcess ss;
        ss.start(QStringLiteral("ip"),
                 {QStringLiteral("netns"), QStringLiteral("exec"), FRouter, QStringLiteral("ss"),
                  QStringLiteral("-Hlun"), QStringLiteral("sport = :1900")});
        return ss.waitForFinished(10000) && !ss.readAllStandardOutput().trimmed().isEmpty();
    }

    static bool Ip(const QString& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning("ip %s: %s", qPrintable(arguments), process.readAll().constData());
            return false;
        }
        return true;
    }

    QString FMiniupnpd;
    QString FClient;
    QString FRouter;
    QString FLan;   // the router's side of the veth pair
    bool FMade = false;
    int FHome = -1;
    QTemporaryDir FDir;
    QProcess FDaemon;
};
