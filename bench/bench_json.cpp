// The record decoders on large answers. `decodeList` is the first measurement (a list of 5000 small records);
// `decodeScaling` decodes lists of small records and live snapshots of 0.2, 2 and 20 MB and sets each
// decode beside Qt's own parser alone on the same bytes (its reference), in CPU time, as the median of
// interleaved runs. Goals: a decode within 1.3 times its reference, and the cost per record the same at
// 0.2 MB as at 20 MB (linear decoding).

#include "benchdata.h"
#include "common/json.h"
#include "models/supervisor/operationsparser.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarnel;
using namespace tarnel::json;
using benchdata::median;
using benchdata::threadCpuNanoseconds;

namespace {

struct Option {
    QString slug, name;
    static Option fromJson(const QJsonObject &o)
    {
        Reader r(o);
        return {r.required<QString>("slug"), r.required<QString>("name")};
    }
};

QByteArray optionList(int count)
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i)
        text += QByteArray(i ? "," : "") + "{\"slug\":\"company-" + QByteArray::number(i) + "\",\"name\":\"Empresa\"}";
    text += "]";
    return text;
}

} // namespace

class BenchJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodeList()
    {
        const QByteArray text = optionList(5000);
        QBENCHMARK
        {
            const auto list = decode<QList<Option>>(text);
            QCOMPARE(list.size(), 5000);
        }
    }

    void decodeScaling_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<qint64>("bytes");
        for (const char *record : {"list of small records", "live snapshot"})
            for (const qint64 bytes : {200'000LL, 2'000'000LL, 20'000'000LL})
                QTest::addRow("%s, %.1f MB", record, double(bytes) / 1e6) << QString::fromLatin1(record) << bytes;
    }

    void decodeScaling()
    {
        QFETCH(QString, record);
        QFETCH(qint64, bytes);
        const bool snapshot = record == QLatin1String("live snapshot");
        QByteArray text;
        qint64 objects = 0;
        if (snapshot) {
            const QJsonObject object = benchdata::snapshotOfSize(bytes);
            text = QJsonDocument(object).toJson(QJsonDocument::Compact);
            objects = object.value("agents").toArray().size() + object.value("calls").toArray().size();
        } else {
            // About 40 bytes a record.
            objects = bytes / 40;
            text = optionList(int(objects));
        }
        // Fewer runs for the larger texts, at least a second of work in all.
        const int runs = bytes >= 20'000'000 ? 7 : bytes >= 2'000'000 ? 15 : 61;
        // Qt's parser alone (the document freed, as a decode frees it); the whole decode (records kept, as the
        // caller keeps them); and its parts: the walk over an already parsed document, freeing the document,
        // freeing the records.
        std::vector<double> reference, decoding, walk, freeDocument, freeRecords;
        qsizetype decoded = 0;
        for (int run = 0; run < runs; ++run) {
            const std::optional<double> parse = benchdata::qtParseNanoseconds(text);
            QVERIFY(parse);
            reference.push_back(*parse);

            qint64 start = threadCpuNanoseconds();
            std::optional<OperationsSnapshot> snapshotRecord;
            std::optional<QList<Option>> listRecords;
            if (snapshot)
                snapshotRecord = OperationsEventParser::decode(text);
            else
                listRecords = decode<QList<Option>>(text);
            decoding.push_back(double(threadCpuNanoseconds() - start));
            decoded = snapshot ? snapshotRecord->agents.size() + snapshotRecord->calls.size() : listRecords->size();
            start = threadCpuNanoseconds();
            snapshotRecord.reset();
            listRecords.reset();
            freeRecords.push_back(double(threadCpuNanoseconds() - start));

            std::optional<QJsonDocument> document = QJsonDocument::fromJson(text);
            start = threadCpuNanoseconds();
            if (snapshot)
                snapshotRecord = OperationsSnapshot::fromJson(document->object());
            else
                listRecords = decode<QList<Option>>(QJsonValue(document->array()));
            walk.push_back(double(threadCpuNanoseconds() - start));
            start = threadCpuNanoseconds();
            document.reset();
            freeDocument.push_back(double(threadCpuNanoseconds() - start));
        }
        QCOMPARE(decoded, objects);
        const double ref = median(reference);
        const double dec = median(decoding);
        const auto perRecord = [objects](double ns) { return ns / double(objects); };
        qInfo("%s, %.1f MB (%lld records): fromJson alone %.2f ms (%.0f ns/record); decode %.2f ms "
              "(%.0f ns/record), %.2f times fromJson; per record: walk %.0f ns, freeing the document %.0f ns, "
              "freeing the records %.0f ns",
            qPrintable(record), double(text.size()) / 1e6, objects, ref / 1e6, perRecord(ref), dec / 1e6,
            perRecord(dec), dec / ref, perRecord(median(walk)), perRecord(median(freeDocument)),
            perRecord(median(freeRecords)));
    }
};

QTEST_GUILESS_MAIN(BenchJson)
#include "bench_json.moc"
