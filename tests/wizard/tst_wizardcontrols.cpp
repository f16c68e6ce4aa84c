// The call wizard's form controls: the labelled menu's face, the birth date's three menus with their
// month lengths and age, the switch and the entrance delays of list rows.

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "models/colombiatime.h"
#include "wizard/wizcontrols.h"
#include "wizard/wizkit.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace tarnel;

namespace {

// Applies "d", "m" or "y" choices written as "d31 m4".
void choose(BirthDateField &field, const QString &steps)
{
    // Steps run from left to right, and their order is part of the case: in "y2024 m2 d29 y2023"
    // the day is accepted in a leap year before the year changes under it.
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        // A number that can't be read becomes 0, and a first letter other than d or m counts as a
        // year, so a mistyped step is not reported here.
        const int n = step.mid(1).toInt();
        if (step.startsWith(u'd'))
            field.chooseDay(n);
        else if (step.startsWith(u'm'))
            field.chooseMonth(n);
        else
            field.chooseYear(n);
    }
}

// How much a widget paints on a transparent picture: the sum of its pixels' alpha.
qint64 paintedAlpha(QWidget &widget)
{
    // A new QImage holds undefined pixels, so the fill below must come before rendering or the sum
    // would count leftovers.
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background that render() paints by default; that
    // opaque backdrop would hide the difference between a strong and a faded button.
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    qint64 sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            sum += qAlpha(picture.pixel(x, y));
    }
    return sum;
}

// Noon in Bogota is 17:00 UTC, so the calendar day is the same in both zones.
QDateTime bogota(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0), ColombiaTime::timeZone());
}

} // namespace

// Each test with a _data partner runs once per row of it. Reduced motion is set through static
// calls and outlives the widget under test, so the tests that switch it on also switch it off for
// those that follow.
class TestWizardControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menuFace_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("face");
        QTest::newRow("empty") << ""
                               << "Elegir";
        QTest::newRow("chosen") << "M"
                                << "Masculino";
        // "X" matches none of the three keys, and the face then shows the same text as for the
        // empty selection.
        QTest::newRow("no such option") << "X"
                                        << "Elegir";
    }
    void menuFace()
    {
        QFETCH(QString, selection);
        QFETCH(QString, face);
        WizMenu menu(QStringLiteral("Sexo"), {{"", "Elegir"}, {"F", "Femenino"}, {"M", "Masculino"}}, selection);
        QCOMPARE(menu.faceText(), face);
        QCOMPARE(menu.face()->accessibleName(), "Sexo");
        // Choosing must work from each starting selection, the unknown "X" included.
        menu.choose(QStringLiteral("F"));
        QCOMPARE(menu.selection(), "F");
        QCOMPARE(menu.faceText(), "Femenino");
    }

    // A disabled button or link of the wizard is drawn faded, never at full strength.
    void disabledLooksDisabled_data()
    {
        // 0 and 1 build a WizButton, whose second argument is true only for 0; 2 builds a WizLink.
        QTest::addColumn<int>("kind");
        QTest::newRow("primary button") << 0;
        QTest::newRow("secondary button") << 1;
        QTest::newRow("link") << 2;
    }
    void disabledLooksDisabled()
    {
        QFETCH(int, kind);
        std::unique_ptr<WizPlainButton> button;
        if (kind == 2)
            button = std::make_unique<WizLink>(QStringLiteral("Sí, cancelar"), PBXTheme::accent, nullptr);
        else
            button = std::make_unique<WizButton>(QStringLiteral("Agendar cita"), kind == 0, nullptr);
        // No layout sizes this parentless button, and paintedAlpha() takes its picture's size from
        // the widget.
        button->resize(button->sizeHint());
        const qint64 enabled = paintedAlpha(*button);
        // A button that painted nothing would otherwise pass the last check, as 0 is not more than
        // 0.75 times 0.
        QVERIFY(enabled > 0);
        button->setEnabled(false);
        // The text drawn over a faded fill adds up to a little more than the kit's opacity alone.
        QVERIFY(double(paintedAlpha(*button)) <= 0.75 * double(enabled));
    }

    void birthDateReadsItsValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("faces");
        QTest::addColumn<int>("days");
        QTest::newRow("whole date") << "1985-03-09" << QStringList{"9", "Marzo", "1985"} << 31;
        QTest::newRow("empty") << "" << QStringList{"Día", "Mes", "Año"} << 31;
        // Pieces without leading zeros are read as year 7, month 1, day 2, and value() still
        // returns the text exactly as given.
        QTest::newRow("short pieces") << "7-1-2" << QStringList{"2", "Enero", "7"} << 31;
        // An incomplete date fills none of the menus, yet value() keeps the text until a choice is
        // made.
        QTest::newRow("two pieces") << "1985-03" << QStringList{"Día", "Mes", "Año"} << 31;
    }
    void birthDateReadsItsValue()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, faces);
        QFETCH(int, days);
        BirthDateField field(value);
        QCOMPARE(field.faceTexts(), faces);
        QCOMPARE(field.daysInMonth(), days);
        QCOMPARE(field.value(), value);
    }

    void birthDateChoices_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("days");
        // With no year chosen February offers 29 days, so someone born on a leap day can pick the
        // day first.
        QTest::newRow("february without year") << ""
                                               << "m2"
                                               << ""
                                               << "" << 29;
        // The month length follows month and year at once, while the value stays empty until the
        // day is chosen too.
        QTest::newRow("february of 2023") << ""
                                          << "m2 y2023"
                                          << ""
                                          << "" << 28;
        QTest::newRow("leap day") << ""
                                  << "y2024 m2 d29"
                                  << "2024-02-29"
                                  << "29" << 29;
        // 2023 has no 29 February, so the day drops to 28 and the value remains a whole date.
        QTest::newRow("leap day moved to 2023") << ""
                                                << "y2024 m2 d29 y2023"
                                                << "2023-02-28"
                                                << "28" << 28;
        // Day 31 is cut to 30 when April is chosen; the day menu keeps 30 although the value is
        // empty for lack of a year.
        QTest::newRow("31 April") << ""
                                  << "d31 m4"
                                  << ""
                                  << "30" << 30;
        QTest::newRow("any order") << ""
                                   << "d9 y1990 m3"
                                   << "1990-03-09"
                                   << "9" << 31;
        // Choosing the day it already has is enough to rewrite "7-1-2" in padded form.
        QTest::newRow("read year padded") << "7-1-2"
                                          << "d2"
                                          << "0007-01-02"
                                          << "2" << 31;
    }
    void birthDateChoices()
    {
        QFETCH(QString, start);
        QFETCH(QString, steps);
        QFETCH(QString, value);
        QFETCH(QString, day);
        QFETCH(int, days);
        BirthDateField field(start);
        choose(field, steps);
        QCOMPARE(field.value(), value);
        QCOMPARE(field.day(), day);
        QCOMPARE(field.daysInMonth(), days);
    }

    void birthDateYearsAndAge()
    {
        const QList<int> years = BirthDateField::yearsAt(bogota(2026, 6, 1));
        // Both ends count: 2026 - 1916 = 110, plus one.
        QCOMPARE(years.size(), 111);
        QCOMPARE(years.first(), 2026);
        QCOMPARE(years.last(), 1916);

        const QDateTime now = bogota(2026, 6, 10);
        // The birthday itself completes the year; a birth date one day later, as in the next
        // check, still gives 0.
        QCOMPARE(BirthDateField::ageAt("2025-06-10", now), 1);
        QCOMPARE(BirthDateField::ageAt("2025-06-11", now), 0);
        QCOMPARE(BirthDateField::ageAt("2026-01-01", now), 0);
        QCOMPARE(BirthDateField::ageAt("1985-03-09", now), 41);
        // ageAt() wants the padded form and gives no age otherwise, unlike the field's
        // constructor, which reads short pieces.
        QCOMPARE(BirthDateField::ageAt("1985-3-9", now), std::nullopt);

        // ageText() takes no moment to count from, so the birth date is worked out from the
        // current time instead of being fixed.
        const QString yearAgo
            = ColombiaTime::day(ColombiaTime::calendar().addMonths(-12, QDateTime::currentDateTimeUtc()));
        BirthDateField field(yearAgo);
        QCOMPARE(field.ageText(), "1 año");
        // Braces are needed: with round brackets this line would declare a function.
        BirthDateField none{QString()};
        QCOMPARE(none.ageText(), QString());
    }

    void switchToggles()
    {
        // Under reduced motion the knob jumps, so its position can be compared right after the
        // click without running the event loop.
        PBXTheme::setReduceMotion(true);
        PBXSwitch toggle(false, QStringLiteral("Autoriza SMS"));
        QCOMPARE(toggle.accessibleName(), "Autoriza SMS");
        QCOMPARE(toggle.accessibleValue(), "No");
        QCOMPARE(toggle.knobPosition(), 0.0);
        toggle.click();
        QVERIFY(toggle.isOn());
        QCOMPARE(toggle.accessibleValue(), "Sí");
        QCOMPARE(toggle.knobPosition(), 1.0);
        toggle.setOn(false);
        QCOMPARE(toggle.knobPosition(), 0.0);
        // With motion allowed a click slides the knob instead of jumping.
        PBXTheme::setReduceMotion(false);
        toggle.click();
        QVERIFY(toggle.isOn());
        // The state changes at once while the knob is still on its way.
        QVERIFY(toggle.knobPosition() < 1.0);
        // Runs the event loop until the knob arrives, and fails if it never does.
        QTRY_COMPARE(toggle.knobPosition(), 1.0);
    }

    // The pointer and the Space key turn it as the user does, through Qt's own click: the knob and the value read
    // aloud follow.
    void switchFollowsPointerAndKeys()
    {
        PBXTheme::setReduceMotion(true);
        PBXSwitch toggle(false, QStringLiteral("Autoriza el tratamiento de datos"));
        QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(17, 10));
        QVERIFY(toggle.isOn());
        QCOMPARE(toggle.knobPosition(), 1.0);
        QCOMPARE(toggle.accessibleValue(), "Sí");
        QCOMPARE(toggle.accessibleDescription(), "Sí");
        // The key event goes straight to the widget, so the switch needs no keyboard focus.
        QTest::keyClick(&toggle, Qt::Key_Space);
        QVERIFY(!toggle.isOn());
        QCOMPARE(toggle.knobPosition(), 0.0);
        QCOMPARE(toggle.accessibleDescription(), "No");
        PBXTheme::setReduceMotion(false);
    }

    void cascadeDelays_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("seconds");
        QTest::newRow("first") << 0 << 0.0;
        QTest::newRow("tenth") << 10 << 0.18;
        // Rows start 0.018 seconds apart, so index 10 waits 0.18 and index 24 waits 0.432. The
        // delay stops growing there: index 29 would otherwise wait 0.522.
        QTest::newRow("24") << 24 << 0.432;
        QTest::newRow("29") << 29 << 0.432;
    }
    void cascadeDelays()
    {
        QFETCH(int, index);
        QFETCH(double, seconds);
        // The delays are fractions that binary numbers can't hold exactly, hence a tolerance
        // instead of equality.
        QVERIFY(qAbs(CascadeIn::delay(index) - seconds) < 1e-9);
    }

    void cascadeHoldsStillUnderReducedMotion()
    {
        PBXTheme::setReduceMotion(true);
        QWidget list;
        QList<CascadeIn *> entrances;
        for (int i = 0; i < 30; ++i)
            entrances << new CascadeIn(new QWidget(&list), i);
        list.show();
        for (const CascadeIn *entrance : std::as_const(entrances)) {
            // No waiting here: under reduced motion every row, even the last, must be in place as
            // soon as the list is shown.
            QVERIFY(entrance->isShown());
            QCOMPARE(entrance->progress(), 1.0);
        }
        PBXTheme::setReduceMotion(false);
        QWidget window;
        window.resize(200, 120);
        window.show();
        // The window must be on screen first, so that the row below appears in a visible list and
        // not together with its window.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A row that appears in a list on screen.
        auto *row = new QWidget(&window);
        // A child added to a visible parent stays hidden until its own show(), which lets the
        // entrance be checked before and after that call.
        row->setGeometry(10, 10, 120, 30);
        auto *moving = new CascadeIn(row, 3);
        QVERIFY(!moving->isShown());
        row->show();
        QVERIFY(moving->isShown());
        // Index 3 has a delay of 0.054 seconds, and the entrance starts from zero.
        QCOMPARE(moving->progress(), 0.0);
        QVERIFY(PictureTransition::of(row));

        // In place at the end, and nothing of the entrance left: no effect on the row, no picture over it, no
        // clock running.
        QTRY_COMPARE(moving->progress(), 1.0);
        // Waited for separately, since the picture may be released a little after the progress
        // reaches its end.
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(row->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QVERIFY(row->isVisible());
    }
};

QTEST_MAIN(TestWizardControls)
#include "tst_wizardcontrols.moc"
