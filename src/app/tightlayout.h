#pragma once

// Box layouts without margins: the kit's pages nest many of them and space them themselves.

#include <QBoxLayout>

namespace tarnel {

inline QVBoxLayout *tightColumn(QWidget *owner, int spacing = 0)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

inline QHBoxLayout *tightRow(int spacing = 0)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace tarnel
