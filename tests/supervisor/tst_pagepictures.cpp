// The three supervisor pages drawn in the light and the dark appearance at the window's sizes, from recorded
// answers and a live snapshot: every page must draw in both, with no button clipped and no text cut. With
// TARNEL_PAGE_PICTURES set to a folder, the pictures are also saved there (how the documentation's pictures of these
// pages are made).

#include "pagesfixture.h"

#include "supervisor/liveoperations.h"
#include "support/fitcheck.h"
#include "support/pictures.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>

#include <algorithm>

using namespace pagestest;

namespace {

// A mid-sized team at work.
QJsonObject teamSnapshot()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto ago = [&now](int seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    QJsonArray calls;
    QJsonArray agents;
    const char *names[] = {"Laura Gómez", "Andrés Ruiz", "Camila Torres", "Julián Pardo", "Valentina Ríos",
        "Santiago Mejía", "Daniela Castro", "Mateo Herrera"};
    const char *states[] = {"active", "active", "available", "paused", "active", "wrapup", "available", "ringing"};
    QJsonObject monitors;
    for (int i = 0; i < 8; ++i) {
        const QString ext = QString::number(201 + i);
        QJsonObject agent{
            {"id", "a" + ext}, {"name", QString::fromUtf8(names[i])}, {"extension", ext}, {"state", states[i]}};
        if (QByteArray(states[i]) == "paused")
            agent.insert("pauseReason", "Almuerzo");
        if (QByteArray(states[i]) == "active" || QByteArray(states[i]) == "ringing") {
            const QString id = "call-" + ext;
            QJsonObject call{{"id", id}, {"from", QStringLiteral("31%1").arg(45550100 + i)}, {"to", ext},
                {"state", states[i]}, {"direction", i % 4 == 1 ? "outbound" : "inbound"},
                {"createdAt", ago(95 + 40 * i)}, {"queue", "ventas"}, {"queueEnteredAt", ago(90 + 40 * i)}};
            if (QByteArray(states[i]) == "active")
                call.insert("answeredAt", ago(60 + 40 * i));
            calls.append(call);
            agent.insert("callId", id);
            if (i == 1)
                monitors.insert(id, "301:whisper");
        }
        agents.append(agent);
    }
    QJsonObject s = fixtures::fullSnapshot();
    s["at"] = now.toString(Qt::ISODate);
    s["calls"] = calls;
    s["agents"] = agents;
    s["monitors"] = monitors;
    s["configuredAgents"] = 8;
    s["inbound"] = 4;
    s["outbound"] = 1;
    return s;
}

} // namespace

class TestPagePictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PBXTheme::registerFont(); }

    void cleanupTestCase()
    {
        PBXTheme::setColorScheme(std::nullopt);
        QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const char *page : {"summary", "reports", "operations"}) {
            for (const bool dark : {false, true}) {
                for (const QSize size : {QSize(1280, 720), QSize(1366, 768)})
                    QTest::addRow("%s %s %dx%d", page, dark ? "dark" : "light", size.width(), size.height())
                        << QString::fromLatin1(page) << dark << size;
            }
        }
    }

    void pages()
    {
        QFETCH(QString, page);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        PBXTheme::setColorScheme(dark ? ColorScheme::dark : ColorScheme::light);
        QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
        Rig rig(supervisor);
        QVERIFY(rig.signedIn);
        rig.client->operations.set(OperationsSnapshot::fromJson(teamSnapshot()));
        rig.client->operationsReceivedAt.set(QDateTime::currentDateTimeUtc());
        rig.client->operationsConnected.set(true);

        auto view = std::make_unique<SupervisorWorkspace>(*rig.client, *SupervisorPage::fromRawValue(page));
        view->setAutoFillBackground(true);
        QPalette p = view->palette();
        p.setColor(QPalette::Window, PBXTheme::background.resolve());
        view->setPalette(p);
        view->resize(size);
        view->show();
        QVERIFY(rig.settled());
        view->redrawNow();
        QTest::qWait(50);
        // The page scrolls about as far as its content reaches (a wrapped line may differ with the scroll bar), no
        // further: no screen of empty space at the bottom.
        if (auto *area = view->findChild<QScrollArea *>()) {
            // Layout requests post further requests up the tree: all of them are answered first.
            for (int i = 0; i < 4; ++i)
                QCoreApplication::sendPostedEvents();
            QWidget *content = area->widget();
            const int needed = std::max(area->viewport()->height(), content->heightForWidth(content->width()));
            QVERIFY2(content->height() >= needed && content->height() < needed + area->viewport()->height() / 8,
                qPrintable(QStringLiteral("%1 high, %2 minimum, %3 for its width %4, view %5")
                               .arg(content->height())
                               .arg(content->minimumSizeHint().height())
                               .arg(content->heightForWidth(content->width()))
                               .arg(content->width())
                               .arg(area->viewport()->height())));
        }
        const QPixmap screen = view->grab();
        QCOMPARE(screen.size(), size);
        QVERIFY(!screen.toImage().isNull());
        const QStringList faults = tarnel::testing::fitFaults(view.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        // The whole length of the page, for the charts and tables under the first screen.
        auto *scroll = view->findChild<QScrollArea *>();
        QWidget *content = scroll->widget();
        const int full = content->heightForWidth(size.width()) > 0 ? content->heightForWidth(size.width())
                                                                   : content->sizeHint().height();
        view->resize(size.width(), std::min(std::max(full, size.height()), 6000));
        QTest::qWait(50);
        const QPixmap whole = view->grab();

        const QString folder = tarnel::testing::picturesFolder();
        if (!folder.isEmpty()) {
            const QString name = tarnel::testing::pictureName(QStringLiteral("supervisor-") + page, dark, size);
            QVERIFY(screen.save(QDir(folder).filePath(name + ".png")));
            QVERIFY(whole.save(QDir(folder).filePath(name + "-full.png")));
        }
    }
};

QTEST_MAIN(TestPagePictures)
#include "tst_pagepictures.moc"
