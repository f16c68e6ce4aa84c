#pragma once

// The signed-in user's round badge: the user's picture (`PBXClient::avatarImage`) cut to a circle when one is
// loaded, otherwise the initials of a name in the accent colour on its tint. No actions of its own.

#include <QPixmap>
#include <QWidget>

namespace tarnel {

class PBXClient;

class UserAvatar : public QWidget {
    Q_OBJECT
public:
    // `size`: the badge's diameter in points.
    UserAvatar(PBXClient &pbx, const QString &name, qreal size = 38, QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return m_name; }

    // The first character of each of the first two words (split at spaces only), upper-cased; "PB" when the
    // name has none.
    static QString initials(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &painter) const;
    void redraw();

    PBXClient &m_pbx;
    QString m_name;
    qreal m_size;
    // The badge as last drawn: a live marker pulses over its corner, and each frame would otherwise lay out the
    // initials again.
    QPixmap m_drawn;
    bool m_hadPicture = false;
};

} // namespace tarnel
