#include "window/standinpages.h"

#include "platform/pbxclient.h"

namespace tarnel {

AppointmentsWorkspace::AppointmentsWorkspace(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

AccountView::AccountView(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

PBXConnectionView::PBXConnectionView(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

} // namespace tarnel
