#pragma once

// The company's contacts as the platform lists them, one page at a time.

#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct WorkspaceContact {
    QString id;
    QString phone;
    QString name;
    QString company;
    QString email;
    qint64 version = 0;

    static WorkspaceContact fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceContact &, const WorkspaceContact &) = default;
};

struct WorkspaceContactPage {
    QList<WorkspaceContact> contacts;
    // Cursor of the following page; absent on the last one.
    std::optional<QString> next;

    static WorkspaceContactPage fromJson(const QJsonObject &o);

    friend bool operator==(const WorkspaceContactPage &, const WorkspaceContactPage &) = default;
};

} // namespace tarnel
