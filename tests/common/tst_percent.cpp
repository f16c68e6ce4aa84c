/*
 * Checks two percent encoders against tables of input and expected output, with Qt Test running
 * each slot once per row of its matching _data slot. The first encoder leaves accented letters
 * readable, while the second turns them into escaped UTF-8 bytes.
 */
#include "common/percent.h"

#include <QTest>

using namespace tarnel::percent;

class TestPercent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lettersAndNumbers_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "abc123"
                               << "abc123";
        QTest::newRow("separators") << "https://a.b|c"
                                    << "https%3A%2F%2Fa%2Eb%7Cc";
        QTest::newRow("accented letters kept") << QStringLiteral("Núñez") << QStringLiteral("Núñez");
        // The accent is a code point of its own, a mark and not a letter, so a check for letters
        // and digits alone would escape it.
        QTest::newRow("combining mark kept") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
        QTest::newRow("space and percent") << "a b%"
                                           << "a%20b%25";
        // One code point but two UTF-16 units in a QString, so both must be converted together to
        // give these four bytes.
        QTest::newRow("emoji as utf-8 bytes") << QStringLiteral("\U0001F600") << "%F0%9F%98%80";
        QTest::newRow("empty") << ""
                               << "";
    }
    void lettersAndNumbers()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(encodeKeepingLettersAndNumbers(in), out);
    }

    void pathSegment_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("id") << "abc123"
                            << "abc123";
        QTest::newRow("traversal") << "../x"
                                   << "%2E%2E%2Fx";
        QTest::newRow("query") << "a?b=c#d"
                               << "a%3Fb%3Dc%23d";
        QTest::newRow("non-ascii letter") << QStringLiteral("ñ") << "%C3%B1";
        // Dash and underscore are escaped here although a URL may carry them as they are.
        QTest::newRow("dash") << "a-b_c"
                              << "a%2Db%5Fc";
    }
    void pathSegment()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(encodePathSegment(in), out);
    }
};

QTEST_GUILESS_MAIN(TestPercent)
#include "tst_percent.moc"
