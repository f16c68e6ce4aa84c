#pragma once

// A check box titled with a name or a choice that comes from outside: it asks for no more width than a short one,
// so no page grows wider for a long name. The title ends in "…" when the box is too narrow for it, and is whole in its
// tooltip then. Its text is set with setPlainButtonText (plaintext.h), like any check box's.

#include <QCheckBox>

namespace tarnel {

class NameCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit NameCheckBox(QWidget *parent = nullptr);

    // The title as the box shows it now, as the user reads it.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room beside the box for its title.
    int titleRoom(int width) const;
};

} // namespace tarnel
