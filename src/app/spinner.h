#pragma once

// A small indeterminate spinner: an arc turning once a second, redrawn only while shown.

#include "app/pbxtheme.h"

#include <QTimer>
#include <QWidget>

namespace tarnel {

class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(const ThemeColor &colour, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ThemeColor m_colour;
    QTimer m_timer;
};

} // namespace tarnel
