// The wheel over a menu, a spin box or a date field in a scrolling page: the page scrolls and the value stays,
// unless the control has the keyboard focus; the wheel never gives it the focus.

#include "app/wheelguard.h"
#include "support/wheel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnel;

namespace {

// A page taller than its scroll area, with a field above the controls and room below them.
struct Page {
    QScrollArea area;
    QLineEdit *field = nullptr;
    QComboBox *menu = nullptr;
    QSpinBox *spin = nullptr;
    QDateEdit *date = nullptr;

    Page()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        field = new QLineEdit(content);
        column->addWidget(field);
        menu = new QComboBox(content);
        menu->addItems(
            {QStringLiteral("Psicología clínica"), QStringLiteral("Neuropsicología"), QStringLiteral("Pediatría")});
        menu->setCurrentIndex(1);
        column->addWidget(menu);
        spin = new QSpinBox(content);
        spin->setRange(0, 100);
        spin->setValue(50);
        column->addWidget(spin);
        date = new QDateEdit(QDate(2026, 12, 17), content);
        column->addWidget(date);
        column->addSpacing(2000);
        area.setWidgetResizable(true);
        area.setWidget(content);
        area.resize(400, 300);
    }

    QWidget *control(const QString &kind) const
    {
        if (kind == u"menu")
            return menu;
        if (kind == u"spin box")
            return spin;
        return date;
    }

    QString value(const QString &kind) const
    {
        if (kind == u"menu")
            return menu->currentText();
        if (kind == u"spin box")
            return spin->text();
        return date->date().toString(Qt::ISODate);
    }
};

} // namespace

class TestWheelGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installWheelGuard(); }

    void wheelOverControl_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        for (const char *kind : {"menu", "spin box", "date field"}) {
            QTest::addRow("%s, unfocused", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, focused", kind) << QString::fromLatin1(kind) << true;
        }
    }

    void wheelOverControl()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        Page page;
        page.area.show();
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        QWidget *control = page.control(kind);
        (focused ? control : page.field)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused ? control->hasFocus() : page.field->hasFocus());
        // The wheel does not give the controls the focus.
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        const QString before = page.value(kind);
        QScrollBar *bar = page.area.verticalScrollBar();
        QCOMPARE(bar->value(), 0);

        testing::turnWheel(control, 1);

        QCOMPARE(control->hasFocus(), focused);
        if (focused) {
            QVERIFY(page.value(kind) != before);
            QCOMPARE(bar->value(), 0);
        } else {
            QCOMPARE(page.value(kind), before);
            QVERIFY(bar->value() > 0);
        }
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_wheelguard.moc"
