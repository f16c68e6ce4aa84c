#pragma once

// ZIP archives built in memory for the workbook tests: stored (uncompressed) entries with their CRC, a central
// directory and its end record, as a spreadsheet writer lays them out.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace tarnel::testing {

using ZipEntry = std::pair<QString, QByteArray>;

// The CRC-32 that ZIP entries and PNG chunks carry.
quint32 crc32(const QByteArray &bytes);

// An archive of `entries`, in order, with `comment` in its end record.
QByteArray zipArchive(const QList<ZipEntry> &entries, const QByteArray &comment = {});
// The smallest archive a workbook is: "[Content_Types].xml", "_rels/.rels" and "xl/workbook.xml".
QByteArray workbookArchive();

} // namespace tarnel::testing
