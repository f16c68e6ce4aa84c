// The reference of bench/idle_cpu.sh: a plain Qt Widgets window with one line of text and nothing that moves,
// which is what a window doing nothing costs on this display. It runs until it is ended.
//
//   bench_plainwindow [-geometry WxH+X+Y]

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Referencia"));
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Una ventana de Qt que no hace nada."), &window), 0, Qt::AlignCenter);
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
