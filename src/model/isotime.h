#pragma once

#include <QDateTime>
#include <QString>

// A moment in ISO 8601, in UTC with milliseconds ("2026-12-16T07:13:05.123Z"), exactly as
// QDateTime::toString(Qt::ISODateWithMs) writes it for the moment in UTC, and empty for an
// invalid one. Several times faster than Qt's, which counts when a result of tens of thousands
// of files is written out.
QString isoUtcWithMs(const QDateTime &moment);
