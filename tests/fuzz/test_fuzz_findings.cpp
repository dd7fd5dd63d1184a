// Faults the fuzzing found, kept as plain cases.

#include <string>

#include <QTest>

#include "settings/inifile.h"

class TestFuzzFindings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A file whose last line ends in a lone CR: a key or section added after
    // it was glued onto that line, so the value written never read back and
    // every exit added one more "[main]".
    void writeAfterLoneCarriageReturn_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("new section") << QByteArray("[other]\nx=1\r")
                                     << QByteArray("[other]\nx=1\r\n[main]\nlastip=192.0.2.9\n");
        QTest::newRow("new key in section")
            << QByteArray("[main]\r\naddress=h\r") << QByteArray("[main]\r\naddress=h\r\nlastip=192.0.2.9\r\n");
        QTest::newRow("lone line") << QByteArray("\r") << QByteArray("\r\n[main]\nlastip=192.0.2.9\n");
    }
    void writeAfterLoneCarriageReturn()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        std::string text = content.toStdString();
        const std::string before = IniReadString(text, "other", "x", "-");
        IniWriteString(text, "main", "lastip", "192.0.2.9");
        QCOMPARE(QByteArray::fromStdString(text), expected);
        QCOMPARE(IniReadString(text, "main", "lastip", "-"), std::string("192.0.2.9"));
        QCOMPARE(IniReadString(text, "other", "x", "-"), before);
        // A second write finds the key it added: nothing more is appended.
        IniWriteString(text, "main", "lastip", "192.0.2.10");
        QCOMPARE(text.size(), expected.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "test_fuzz_findings.moc"
