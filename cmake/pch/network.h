// Precompiled for code above the platform client: networking and coroutines.
#include "core.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>
#include <QCoroTask>
