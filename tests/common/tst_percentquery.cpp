/*
 * Checks the query value encoder twice per row: against the exact expected text, then by letting
 * QUrlQuery parse the result and comparing the decoded value with the input.
 */
#include "common/percent.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace tarnel::percent;

class TestPercentQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queryValue_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("unreserved kept") << "aZ09-._~"
                                         << "aZ09-._~";
        QTest::newRow("day text") << "2024-05-01"
                                  << "2024-05-01";
        QTest::newRow("item separators") << "a&b=c"
                                         << "a%26b%3Dc";
        QTest::newRow("path and fragment") << "/x?y#z"
                                           << "%2Fx%3Fy%23z";
        // Form decoders read a bare plus as a blank, so the two need distinct escapes to stay
        // apart.
        QTest::newRow("plus and blank") << "a+b c"
                                        << "a%2Bb%20c";
        QTest::newRow("percent") << "100%"
                                 << "100%25";
        QTest::newRow("non-ascii as utf-8") << QStringLiteral("ñ") << "%C3%B1";
        QTest::newRow("empty") << ""
                               << "";
    }
    void queryValue()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        const QString encoded = encodeQueryValue(in);
        QCOMPARE(encoded, out);
        // One item whose value decodes back to the input.
        const QUrlQuery query(QStringLiteral("v=") + encoded + QStringLiteral("&w=1"));
        // The trailing w=1 shows whether the value stays inside its own item: a&b=c left unescaped
        // would parse as v=a, b=c and w=1, three items instead of two.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), in);
    }
};

QTEST_GUILESS_MAIN(TestPercentQuery)
#include "tst_percentquery.moc"
