#pragma once

// JSON fixtures shared by the supervisor tests, written with single quotes for readability.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fixtures {

inline QByteArray js(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

inline QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(js(text)).object();
}

// One line of compact JSON, as one "data" field carries it.
inline QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A snapshot with every member present, a non-ASCII name and one member the records do not know.
inline QJsonObject fullSnapshot()
{
    return object(
        "{'at':'2026-01-05T10:00:00Z','inbound':2,'outbound':1,'limits':{'inbound':10,'outbound':5},"
        "'configuredAgents':4,"
        "'calls':[{'id':'c1','from':'3001234567','to':'1001','state':'active','direction':'inbound',"
        "'createdAt':'2026-01-05T09:59:00Z','answeredAt':'2026-01-05T09:59:10.250Z','queue':'ventas',"
        "'queueEnteredAt':'2026-01-05T09:59:01Z','contactPhone':'+573001234567'}],"
        "'agents':[{'id':'a1','name':'Jos\u00e9 Pe\u00f1a','extension':'1001','state':'active','role':'agent',"
        "'callId':'c1','pauseReason':'almuerzo'}],"
        "'queue':{'settings':{'enabled':true,'members':['1001','1002'],'strategy':'ringall','ringSeconds':15,"
        "'waitSeconds':120,'wrapSeconds':10,'overflow':'callback','maxWaiting':5},'waiting':3,'ringing':2},"
        "'monitors':{'c1':'1005:whisper'},"
        "'recordingStorage':{'active':1,'error':'disco lleno'},"
        "'history':{'pending':2,'unsafe':0,'error':'sin conexi\u00f3n','lastSync':'2026-01-05T09:58:00Z'},"
        "'unknown':{'x':1}}");
}

// The smallest snapshot: required members only.
inline QJsonObject minimalSnapshot()
{
    return object("{'at':'2026-01-05T10:00:00Z','inbound':0,'outbound':0,'limits':{'inbound':1,'outbound':1},"
                  "'configuredAgents':0,'calls':[],'agents':[]}");
}

} // namespace fixtures
