/*
 * Exercises Observable and ChangeNotifier through lists and counters that callbacks fill, with
 * each check made straight after the writes and no event loop run in between. Each slot builds its
 * own objects, so no state passes from one test to the next.
 */
#include "common/observable.h"

#include <QList>
#include <QString>
#include <QTest>

#include <optional>

using namespace tarnel;

class TestObservable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWriteNotifies()
    {
        Observable<QString> text(QStringLiteral("a"));
        QList<QString> seen;
        text.subscribe(this, [&] { seen.append(text.get()); });
        text.set(QStringLiteral("a"));
        text.set(QStringLiteral("b"));
        text.modify([](QString &value) { value += QLatin1Char('c'); });
        // Observers read the value already written.
        QCOMPARE(seen, (QList<QString>{"a", "b", "bc"}));
    }

    void writeHookGetsThePreviousValue()
    {
        Observable<std::optional<int>> number;
        QList<std::optional<int>> previous;
        int noticesBeforeHook = 0;
        int notices = 0;
        number.subscribe(this, [&] { ++notices; });
        // The hook gets the value from before the write and runs after the observers: on the
        // fourth write it finds notices at 4, where a hook run first would find 3.
        number.setWriteHook([&](const std::optional<int> &before) {
            previous.append(before);
            noticesBeforeHook = notices;
        });
        number.set(1);
        number.set(1);
        number.modify([](std::optional<int> &value) { value = *value + 1; });
        number.set(std::nullopt);
        QCOMPARE(previous, (QList<std::optional<int>>{std::nullopt, 1, 1, 2}));
        QCOMPARE(noticesBeforeHook, 4);
    }

    void sharedNotifierHearsEveryProperty()
    {
        ChangeNotifier any;
        Observable<int> a;
        Observable<bool> b;
        a.alsoNotify(&any);
        b.alsoNotify(&any);
        int notices = 0;
        connect(&any, &ChangeNotifier::changed, this, [&] { ++notices; });
        a.set(0);
        b.set(false);
        // Repeats the value just written, so the total of 3 holds only if equal writes reach the
        // shared notifier too.
        b.set(false);
        QCOMPARE(notices, 3);
    }

    void observerGoneIsNotCalled()
    {
        Observable<int> value;
        int notices = 0;
        {
            // Destroyed at the end of this block, which must end the subscription: a call on the
            // second write would make the count 2.
            QObject view;
            value.subscribe(&view, [&] { ++notices; });
            value.set(1);
        }
        value.set(2);
        QCOMPARE(notices, 1);
    }
};

QTEST_GUILESS_MAIN(TestObservable)
#include "tst_observable.moc"
