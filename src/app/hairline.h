#pragma once

#include <QWidget>

namespace tarnel {

// A hairline in a theme colour (the rules between the window's regions).
class Hairline : public QWidget {
    Q_OBJECT
public:
    Hairline(Qt::Orientation orientation, double opacity = 1.0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};

} // namespace tarnel
