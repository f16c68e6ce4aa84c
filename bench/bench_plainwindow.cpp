// The references of bench/idle_cpu.sh: a plain Qt Widgets window with one line of text and nothing that moves,
// which is what a window doing nothing costs on this display; with --marker, the same window with one small
// marker redrawn 20 times a second (a ring like the line's pulse, at the kit's calm frame rate), which is the
// least any window with one continuous motion costs there. It runs until it is ended.
//
//   bench_plainwindow [--marker] [-geometry WxH+X+Y]

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {

class Marker : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double phase = std::fmod(QDateTime::currentMSecsSinceEpoch() / 1600.0, 1.0);
        painter.setPen(QPen(QColor(40, 160, 90, int(255 * (1 - phase) * 0.45)), 1.5));
        const double radius = 5.5 * (1 + 1.4 * phase);
        painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), radius, radius);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const bool marker = QCoreApplication::arguments().contains(QStringLiteral("--marker"));
    QWidget window;
    window.setWindowTitle(marker ? QStringLiteral("Referencia con marcador") : QStringLiteral("Referencia"));
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Una ventana de Qt que no hace nada."), &window), 0, Qt::AlignCenter);
    QTimer frames;
    if (marker) {
        auto *dot = new Marker(&window);
        dot->setGeometry(40, 40, 32, 32);
        frames.setInterval(50);
        QObject::connect(&frames, &QTimer::timeout, dot, qOverload<>(&QWidget::update));
        frames.start();
    }
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
