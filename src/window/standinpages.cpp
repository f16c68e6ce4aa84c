/*
 * Builds a bare widget under the given parent; neither reference is read.
 */
#include "window/standinpages.h"

#include "platform/pbxclient.h"

namespace tarnel {

AppointmentsWorkspace::AppointmentsWorkspace(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

} // namespace tarnel
