#include "common/json.h"

#include <QTest>

using namespace tarnel::json;

// Decoding a large answer must not be noticeable on the main thread.
class BenchJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodeList()
    {
        QByteArray text = "[";
        for (int i = 0; i < 5000; ++i)
            text += QByteArray(i ? "," : "") + "{\"slug\":\"company-" + QByteArray::number(i)
                + "\",\"name\":\"Empresa\"}";
        text += "]";
        struct Option {
            QString slug, name;
            static Option fromJson(const QJsonObject &o)
            {
                Reader r(o);
                return {r.required<QString>("slug"), r.required<QString>("name")};
            }
        };
        QBENCHMARK
        {
            const auto list = decode<QList<Option>>(text);
            QCOMPARE(list.size(), 5000);
        }
    }
};

QTEST_GUILESS_MAIN(BenchJson)
#include "bench_json.moc"
