/*
 * Gives the window its title, a least size of 960 by 640 and a centred label as its content.
 */
#include "app/window/mainwindow.h"

#include <QLabel>

namespace tarnel::app {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnel"));
    setMinimumSize(960, 640);
    auto *label = new QLabel(QStringLiteral("Tarnel"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

} // namespace tarnel::app
