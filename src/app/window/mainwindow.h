#pragma once

#include <QMainWindow>

namespace tarnel::app {

// The single window of the application.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace tarnel::app
