#include "windowsize.h"

#include "support/fitcheck.h"
#include "window/phonewindow.h"

#include <QTest>

namespace windowtest {

QSize sizeOn(tarnel::PhoneWindow &window, QSize desktop)
{
    [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    // The window manager reports its frame once it has wrapped the window; an upper bound only, it answers later on
    // a loaded machine.
    (void)QTest::qWaitFor([&] { return window.frameGeometry().height() > window.height(); }, 30000);
    const QSize frame = window.frameGeometry().size() - window.size();
    [&] { QVERIFY2(frame.height() > 0, "the window has no title bar"); }();
    return desktop - frame;
}

void resizeAs(tarnel::PhoneWindow &window, QSize size, QSize desktop)
{
    // The program places its window once the window manager has framed it: the size is the test's after that.
    (void)sizeOn(window, desktop);
    window.centralWidget()->setMinimumSize(tarnel::PhoneWindow::minimumContentFor(desktop));
    // The window manager answers in its own time, and holds to the smallest size it knew until it hears the new one.
    (void)QTest::qWaitFor(
        [&] {
            if (window.size() == size)
                return true;
            window.resize(size);
            return false;
        },
        30000);
}

void addFitRows(const char *column, const QStringList &places)
{
    QTest::addColumn<QString>(column);
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("desktop");
    for (const tarnel::testing::FitWindow &window : tarnel::testing::fitWindows) {
        for (const QString &place : places)
            QTest::newRow(qPrintable(QString::fromLatin1(window.name) + u' ' + place))
                << place << window.size << window.desktop;
    }
}

} // namespace windowtest
