#pragma once

// The pages of the subsystems that the window routes to but that are still to be built: each has its final
// name and arguments and keeps the page it was made for. Their own subsystems replace them.

#include "models/workspacepage.h"
#include "window/routing.h"

#include <QWidget>

namespace tarnel {

class PBXClient;
class PhoneModel;

// The appointments back office.
class AppointmentsWorkspace : public QWidget {
    Q_OBJECT
public:
    AppointmentsWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
};

} // namespace tarnel
