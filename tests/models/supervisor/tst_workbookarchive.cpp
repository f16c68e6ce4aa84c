// The check of an exported workbook before it may be saved: a whole ZIP package passes; a cut, padded, foreign
// or hollow body does not.

#include "models/supervisor/reportexport.h"
#include "support/workbookzip.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::testing;

class WorkbookArchiveTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("workbook");
        const QByteArray whole = workbookArchive();
        const QString entry = QStringLiteral("[Content_Types].xml");
        QTest::newRow("workbook") << whole << true;
        // A ZIP comment comes after the fixed part of the end record, so that record does not
        // always start at the same distance from the end of the body.
        QTest::newRow("workbook with a comment") << zipArchive({{entry, "<Types/>"}}, "exportado") << true;
        QTest::newRow("empty") << QByteArray() << false;
        // The opening signature alone proves nothing: a download broken off early has it too.
        QTest::newRow("signature only") << QByteArray("PK\x03\x04 workbook bytes") << false;
        QTest::newRow("web page") << QByteArray("<html><body>Error 502</body></html>") << false;
        QTest::newRow("JSON error") << QByteArray(R"({"error":"falla"})") << false;
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << false;
        QTest::newRow("last byte missing") << whole.chopped(1) << false;
        // The length is passed explicitly because a plain C string would end at its first zero
        // byte and append nothing.
        QTest::newRow("bytes after the end") << whole + QByteArray("\0\0\0\0", 4) << false;
        // A sound ZIP package is not enough; the content types entry is what marks it as a
        // workbook.
        QTest::newRow("no content types") << zipArchive({{QStringLiteral("xl/workbook.xml"), "<workbook/>"}}) << false;
        QTest::newRow("no entries") << zipArchive({}) << false;
        // The low byte of the little-endian offset sits at size - 6, which holds only for an
        // archive without a comment: two bytes of comment length follow the four of the offset.
        QByteArray shifted = whole;
        // The directory's offset, four bytes before the comment length at the end.
        shifted[shifted.size() - 6] = char(shifted.at(shifted.size() - 6) + 1);
        QTest::newRow("directory offset off by one") << shifted << false;
        QByteArray hollow = whole;
        // Four bytes replace four, so sizes and offsets still agree and only the directory entry's
        // signature is wrong.
        hollow.replace(hollow.lastIndexOf("PK\x01\x02"), 4, "XX\x01\x02");
        QTest::newRow("damaged directory entry") << hollow << false;
    }

    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, workbook);
        QCOMPARE(isWorkbookArchive(body), workbook);
    }
};

QTEST_MAIN(WorkbookArchiveTest)
#include "tst_workbookarchive.moc"
