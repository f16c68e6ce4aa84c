// The call clock redraws once a second only while someone can see it: not while it or its window is hidden, nor
// while the window is minimised; back on screen it shows the time elapsed at once.

#include "app/pbxtheme.h"
#include "softphone/callclocklabel.h"

#include <QTest>
#include <QVBoxLayout>

using namespace tarnel;

class TestCallClockLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticksOnlyOnScreen()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *clock = new CallClockLabel(12, QFont::Normal, PBXTheme::ink, &window);
        column->addWidget(clock);
        clock->setStart(QDateTime::currentDateTimeUtc().addSecs(-65));
        QVERIFY(!clock->isTicking());

        window.show();
        QVERIFY(clock->isTicking());
        QCOMPARE(clock->text().left(3), QStringLiteral("1:0"));

        window.showMinimized();
        QVERIFY(!clock->isTicking());
        // Time passes unseen; restored, the clock shows it at once.
        clock->setText(QString());
        window.showNormal();
        QVERIFY(clock->isTicking());
        QCOMPARE(clock->text().left(3), QStringLiteral("1:0"));

        clock->hide();
        QVERIFY(!clock->isTicking());
        clock->show();
        QVERIFY(clock->isTicking());
        window.hide();
        QVERIFY(!clock->isTicking());

        // No start: "0:00" and nothing to count.
        window.show();
        clock->setStart(QDateTime());
        QCOMPARE(clock->text(), QStringLiteral("0:00"));
        QVERIFY(!clock->isTicking());
    }
};

QTEST_MAIN(TestCallClockLabel)
#include "tst_callclocklabel.moc"
