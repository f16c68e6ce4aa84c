#pragma once

// A menu of names that come from outside (a catalogue's doctors, a form's choices): it asks for no more width than a
// short name, so the caption beside it shows whole and no page grows wider for a long name. The chosen name ends in
// "…" when its field is too narrow for it, and is whole in its tooltip then; its list shows every name whole.

#include <QComboBox>

namespace tarnel {

class NamePicker : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kShortName = 12;

    explicit NamePicker(QWidget *parent = nullptr);

    // The chosen name as its field shows it now.
    QString shownText() const;

    // However it is sized (it may take the width of its longest name where there is room), it gives way down to a
    // short name's width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect fieldRect() const;
    void followShown();
};

} // namespace tarnel
