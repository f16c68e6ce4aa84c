#pragma once

// Stand-ins for the boards of neighbouring subsystems that the workspace pages embed, with the arguments
// of the real ones: the booking detail panel. It is replaced when its subsystem arrives.

#include <QString>
#include <QWidget>

#include <functional>

namespace tarnel {

class PBXClient;
class PhoneModel;

// The detail panel of one appointment booking beside the attentions list.
class BookingDetailPanelStandIn : public QWidget {
    Q_OBJECT
public:
    BookingDetailPanelStandIn(PBXClient &pbx, QString bookingId, std::function<void()> onClose,
        std::function<void()> onChanged, QWidget *parent = nullptr);

    QString bookingId() const { return m_bookingId; }
    void close() const { m_onClose(); }
    void changed() const { m_onChanged(); }

private:
    QString m_bookingId;
    std::function<void()> m_onClose;
    std::function<void()> m_onChanged;
};

} // namespace tarnel
