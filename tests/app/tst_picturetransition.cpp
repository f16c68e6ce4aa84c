// The kit's transition of a region: every kind ends with the real widgets shown, no effect left on them, no
// picture left over them and no frame clock running; it gives way at once to reduce motion, to a region that
// cannot be seen and to a window that goes; and its curves start at 0 and settle at 1.

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace tarnel;

Q_DECLARE_METATYPE(tarnel::PictureTransition::Kind)
Q_DECLARE_METATYPE(tarnel::MotionTiming)

namespace {

using Kind = PictureTransition::Kind;

// A window with one region holding a label.
struct Page {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *area = nullptr;
    QLabel *label = nullptr;

    Page()
    {
        window->resize(320, 200);
        auto *column = new QVBoxLayout(window.get());
        area = new QWidget(window.get());
        auto *inside = new QVBoxLayout(area);
        label = new QLabel(QStringLiteral("Antes"), area);
        inside->addWidget(label);
        column->addWidget(area);
    }

    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

int transitionsLeft(const QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(window->findChildren<PictureTransition *>().size());
}

} // namespace

class TestPictureTransition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(false); }
    void cleanup() { PBXTheme::setReduceMotion(false); }

    void endsAtRest_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("entrance");
        QTest::addColumn<double>("delay");
        QTest::newRow("fade") << Kind::fade << false << 0.0;
        QTest::newRow("slide left") << Kind::slideLeft << false << 0.0;
        QTest::newRow("slide right") << Kind::slideRight << false << 0.0;
        QTest::newRow("drop") << Kind::drop << false << 0.0;
        QTest::newRow("lift") << Kind::lift << false << 0.0;
        QTest::newRow("rise") << Kind::rise << false << 0.0;
        QTest::newRow("scale") << Kind::scale << false << 0.0;
        QTest::newRow("entrance, slide") << Kind::slideLeft << true << 0.0;
        QTest::newRow("entrance, drop") << Kind::drop << true << 0.0;
        QTest::newRow("entrance, rise") << Kind::rise << true << 0.0;
        QTest::newRow("entrance, top edge") << Kind::topEdge << true << 0.0;
        QTest::newRow("top edge") << Kind::topEdge << false << 0.0;
        QTest::newRow("entrance in turn") << Kind::rise << true << 0.1;
        QTest::newRow("change in turn") << Kind::fade << false << 0.1;
    }
    void endsAtRest()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, entrance);
        QFETCH(double, delay);
        const MotionTiming timing = MotionTiming::easeOut(0.1).after(delay);
        Page page;
        QVERIFY(page.show());
        QLabel *added = nullptr;
        if (entrance) {
            PictureTransition::enter(page.area, kind, timing);
        } else {
            PictureTransition::run(page.area, kind, timing, [&] {
                page.label->setText(QStringLiteral("Después"));
                // Added to a layout on screen: shown by the layout only at the next turn of the event loop.
                added = new QLabel(QStringLiteral("Nuevo"), page.area);
                page.area->layout()->addWidget(added);
            });
            QVERIFY(added->isVisible());
        }
        PictureTransition *running = PictureTransition::of(page.area);
        QVERIFY(running);
        QCOMPARE(running->kind(), kind);
        QCOMPARE(running->value(), 0.0);
        QVERIFY(page.area->graphicsEffect());
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 1);

        QTRY_VERIFY(!PictureTransition::of(page.area));
        QCOMPARE(page.area->graphicsEffect(), nullptr);
        QVERIFY(page.area->isVisible());
        // A place held while it opened is the region's own again.
        QCOMPARE(page.area->minimumHeight(), 0);
        QCOMPARE(page.area->maximumHeight(), QWIDGETSIZE_MAX);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(PictureTransition::running(), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
        if (!entrance)
            QCOMPARE(page.label->text(), QStringLiteral("Después"));
    }

    // Midway through a fade, what is the same before and after shows exactly as it is, neither dimmed nor doubled.
    void fadeKeepsWhatStays()
    {
        Page page;
        QVERIFY(page.show());
        const QImage still = page.area->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        PictureTransition::run(page.area, Kind::fade, MotionTiming::easeOut(30), [] {});
        PictureTransition *running = PictureTransition::of(page.area);
        QVERIFY(running);
        QTRY_VERIFY(running->value() > 0.0);
        const QImage drawn = running->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(drawn.size(), still.size());
        int differing = 0;
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x) {
                const QRgb a = still.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                differing += std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2
                    || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2;
            }
        QCOMPARE(differing, 0);
        running->finish();
        QCOMPARE(page.area->graphicsEffect(), nullptr);
    }

    // Where nothing may move the change happens at once and nothing runs.
    void instantWithoutMotion_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shown");
        QTest::newRow("reduce motion") << true << true;
        QTest::newRow("window not shown") << false << false;
    }
    void instantWithoutMotion()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shown);
        Page page;
        if (shown)
            QVERIFY(page.show());
        PBXTheme::setReduceMotion(reduceMotion);
        bool changed = false;
        PictureTransition::run(page.area, Kind::fade, standardMotion, [&] { changed = true; });
        PictureTransition::enter(page.area, Kind::rise, standardMotion);
        QVERIFY(changed);
        QVERIFY(!PictureTransition::of(page.area));
        QCOMPARE(page.area->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // A window that goes off screen, or a region that is hidden, ends the motion at once.
    void endsOffScreen_data()
    {
        QTest::addColumn<bool>("hideWindow");
        QTest::newRow("window hidden") << true;
        QTest::newRow("region hidden") << false;
    }
    void endsOffScreen()
    {
        QFETCH(bool, hideWindow);
        Page page;
        QVERIFY(page.show());
        PictureTransition::run(
            page.area, Kind::fade, MotionTiming::easeOut(30), [&] { page.label->setText(QStringLiteral("X")); });
        QVERIFY(PictureTransition::of(page.area));
        if (hideWindow)
            page.window->hide();
        else
            page.area->hide();
        QVERIFY(!PictureTransition::of(page.area));
        QCOMPARE(page.area->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
    }

    // A second change of a moving region starts from where the first was going.
    void secondChangeReplacesFirst()
    {
        Page page;
        QVERIFY(page.show());
        PictureTransition::run(
            page.area, Kind::fade, MotionTiming::easeOut(30), [&] { page.label->setText(QStringLiteral("1")); });
        PictureTransition *first = PictureTransition::of(page.area);
        PictureTransition::run(
            page.area, Kind::fade, MotionTiming::easeOut(30), [&] { page.label->setText(QStringLiteral("2")); });
        PictureTransition *second = PictureTransition::of(page.area);
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(PictureTransition::running(), 1);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 1);
        second->finish();
        QCOMPARE(page.area->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(page.label->text(), QStringLiteral("2"));
    }

    // A region destroyed while it moves takes nothing down with it.
    void regionDestroyedWhileMoving()
    {
        Page page;
        QVERIFY(page.show());
        PictureTransition::run(
            page.area, Kind::fade, MotionTiming::easeOut(30), [&] { page.label->setText(QStringLiteral("X")); });
        delete page.area;
        QCOMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
    }

    // A region that goes leaves as a picture over the place it held, which goes in its turn: nothing is left on
    // the page, the region stays hidden and no clock runs.
    void leavesAtRest_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("fade") << Kind::fade << false;
        QTest::newRow("drop") << Kind::drop << false;
        QTest::newRow("lift") << Kind::lift << false;
        QTest::newRow("rise") << Kind::rise << false;
        QTest::newRow("scale") << Kind::scale << false;
        QTest::newRow("top edge") << Kind::topEdge << false;
        QTest::newRow("taken away") << Kind::fade << true;
        QTest::newRow("taken away from the top edge") << Kind::topEdge << true;
    }
    void leavesAtRest()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, destroyed);
        Page page;
        QVERIFY(page.show());
        const QRect place = page.area->geometry();
        const int items = page.window->layout()->count();
        QPointer<QWidget> area = page.area;
        PictureTransition::leave(page.area, kind, MotionTiming::easeOut(0.1), [&] {
            if (destroyed)
                delete page.area;
            else
                page.area->hide();
        });
        const QList<PictureTransition *> ghosts = page.window->findChildren<PictureTransition *>();
        QCOMPARE(ghosts.size(), 1);
        QCOMPARE(ghosts.first()->geometry(), place);
        QVERIFY(ghosts.first()->isVisible());
        QCOMPARE(ghosts.first()->kind(), kind);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 1);
        QCOMPARE(PictureTransition::of(area), destroyed ? nullptr : ghosts.first());

        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
        // No room is left in the layout where the region was.
        QCOMPARE(page.window->layout()->count(), items - (destroyed ? 1 : 0));
        QCOMPARE(area.isNull(), destroyed);
        if (area) {
            QVERIFY(area->isHidden());
            QCOMPARE(area->graphicsEffect(), nullptr);
        }
    }

    // A region whose parent shrinks at once as it goes (its only content) still shows its picture where it was:
    // on the first frame at least half of it can be seen. Leaving from the top edge, its place closes with the
    // motion, so what stands below moves through the places between instead of jumping.
    void leaveStaysInSight_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("placeCloses");
        QTest::newRow("fade") << Kind::fade << false;
        QTest::newRow("drop") << Kind::drop << false;
        QTest::newRow("top edge") << Kind::topEdge << true;
    }
    void leaveStaysInSight()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, placeCloses);
        QWidget window;
        window.resize(320, 300);
        auto *column = new QVBoxLayout(&window);
        auto *holder = new QWidget(&window);
        auto *inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, 0, 0, 0);
        auto *area = new QLabel(QStringLiteral("Se va"), holder);
        area->setFixedHeight(60);
        inside->addWidget(area);
        column->addWidget(holder);
        auto *below = new QLabel(QStringLiteral("Debajo"), &window);
        column->addWidget(below);
        column->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int belowBefore = below->y();

        PictureTransition::leave(area, kind, MotionTiming::easeOut(30), [area] { area->hide(); });
        const QList<PictureTransition *> ghosts = window.findChildren<PictureTransition *>();
        QCOMPARE(ghosts.size(), 1);
        PictureTransition *ghost = ghosts.first();
        const QRect seen = ghost->visibleRegion().boundingRect();
        QVERIFY2(seen.height() * 2 >= area->height(), qPrintable(QString::number(seen.height())));
        QCOMPARE(ghost->mapTo(&window, QPoint(0, 0)), area->mapTo(&window, QPoint(0, 0)));
        if (placeCloses)
            QCOMPARE(below->y(), belowBefore);
        else
            QTRY_VERIFY(below->y() < belowBefore);

        ghost->finish();
        QTRY_VERIFY(below->y() < belowBefore);
        QCOMPARE(transitionsLeft(&window), 0);
        QCOMPARE(column->count(), 3);
    }

    // From the top edge, a region's place opens with the motion and its picture comes down out of that edge;
    // taking the place of another region, it opens (or closes) from that one's height.
    void topEdgeOpensItsPlace_data()
    {
        QTest::addColumn<int>("openFrom");
        QTest::newRow("from nothing") << 0;
        QTest::newRow("from a taller one") << 100;
    }
    void topEdgeOpensItsPlace()
    {
        QFETCH(int, openFrom);
        QWidget window;
        window.resize(320, 300);
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(0);
        auto *area = new QLabel(QStringLiteral("Llega"), &window);
        area->setFixedHeight(40);
        area->hide();
        column->addWidget(area);
        auto *below = new QLabel(QStringLiteral("Debajo"), &window);
        column->addWidget(below);
        column->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int top = below->y();

        area->show();
        PictureTransition::enter(area, Kind::topEdge, MotionTiming::easeOut(30), 0, openFrom);
        PictureTransition *running = PictureTransition::of(area);
        QVERIFY(running);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(area->height(), openFrom);
        QCOMPARE(below->y(), top + openFrom);
        QCOMPARE(running->geometry(), area->geometry());

        running->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(area->height(), 40);
        QCOMPARE(area->minimumHeight(), 40);
        QCOMPARE(area->maximumHeight(), 40);
        QCOMPARE(below->y(), top + 40);
        QCOMPARE(area->graphicsEffect(), nullptr);
    }

    // A region that does not go, or one that cannot be seen, has no picture to leave; shown again while its
    // picture leaves, it is its own picture at once.
    void leaveWithoutMotion_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("hides");
        QTest::newRow("reduce motion") << true << true << true;
        QTest::newRow("window not shown") << false << false << true;
        QTest::newRow("region stays") << false << true << false;
    }
    void leaveWithoutMotion()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shown);
        QFETCH(bool, hides);
        Page page;
        if (shown)
            QVERIFY(page.show());
        PBXTheme::setReduceMotion(reduceMotion);
        bool changed = false;
        PictureTransition::leave(page.area, Kind::drop, standardMotion, [&] {
            changed = true;
            if (hides)
                page.area->hide();
        });
        QVERIFY(changed);
        QCOMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
    }
    void shownAgainWhileLeaving()
    {
        Page page;
        QVERIFY(page.show());
        PictureTransition::leave(page.area, Kind::drop, MotionTiming::easeOut(30), [&] { page.area->hide(); });
        QCOMPARE(PictureTransition::running(), 1);
        page.area->show();
        QCOMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(transitionsLeft(page.window.get()), 0);
        QVERIFY(page.area->isVisible());
    }

    // A list moves when what it lists changes, not when it is first shown nor when it is only redrawn.
    void motionKey_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<bool>>("moves");
        QTest::newRow("first showing") << QStringList{QStringLiteral("a")} << QList<bool>{false};
        QTest::newRow("redrawn") << QStringList{QStringLiteral("a"), QStringLiteral("a")} << QList<bool>{false, false};
        QTest::newRow("changed") << QStringList{QStringLiteral("a"), QStringLiteral("ab")} << QList<bool>{false, true};
        QTest::newRow("emptied and back")
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("a")} << QList<bool>{false, true, true};
        QTest::newRow("first empty") << QStringList{QString(), QString()} << QList<bool>{false, false};
    }
    void motionKey()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<bool>, moves);
        MotionKey key;
        for (qsizetype i = 0; i < keys.size(); ++i)
            QCOMPARE(key.changes(keys.at(i)), moves.at(i));
    }

    // Without a change of key nothing moves; with one the region moves and still ends at rest.
    void runIf()
    {
        Page page;
        QVERIFY(page.show());
        bool changed = false;
        PictureTransition::runIf(false, page.area, Kind::fade, standardMotion, [&] { changed = true; });
        QVERIFY(changed);
        QVERIFY(!PictureTransition::of(page.area));
        PictureTransition::runIf(true, page.area, Kind::fade, MotionTiming::easeOut(0.1),
            [&] { page.label->setText(QStringLiteral("Después")); });
        QVERIFY(PictureTransition::of(page.area));
        QTRY_VERIFY(!PictureTransition::of(page.area));
        QCOMPARE(page.area->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void curves_data()
    {
        QTest::addColumn<MotionTiming>("timing");
        QTest::newRow("ease in and out") << MotionTiming::easeInOut(0.35);
        QTest::newRow("ease out") << MotionTiming::easeOut(0.2);
        QTest::newRow("spring") << MotionTiming::spring(0.38, 0.86);
        QTest::newRow("critical spring") << MotionTiming::spring(0.4, 1.0);
    }
    void curves()
    {
        QFETCH(MotionTiming, timing);
        QCOMPARE(timing.at(0.0), 0.0);
        QCOMPARE(timing.at(1.0), 1.0);
        double previous = 0.0;
        for (int i = 1; i <= 20; ++i) {
            const double value = timing.at(i / 20.0);
            QVERIFY(value >= previous);
            QVERIFY(value <= 1.0);
            previous = value;
        }
    }

    // A spring keeps its settle time: a stiffer, less damped one is not slower than it should be.
    void springSettleTime_data()
    {
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("damping");
        QTest::addColumn<double>("seconds");
        QTest::newRow("critical") << 0.4 << 1.0 << 9.3 * 0.4 / (2 * M_PI);
        QTest::newRow("0.38, 0.86") << 0.38 << 0.86 << 0.5331;
    }
    void springSettleTime()
    {
        QFETCH(double, response);
        QFETCH(double, damping);
        QFETCH(double, seconds);
        QVERIFY(std::abs(MotionTiming::spring(response, damping).seconds - seconds) < 1e-3);
    }
};

QTEST_MAIN(TestPictureTransition)
#include "tst_picturetransition.moc"
