#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

class PhotoLibrary;

// The summaries a card shows under a file or a library asset: lines of "Label: value" joined
// by line feeds. A file gets its name, path, creation date and size; an asset its original file
// name, creation date, pixel size and size. A file that cannot be read is "Path: <path>"; an
// asset URL without an identifier is "Photo Asset", one whose asset is gone (or that has no
// library to ask) "Unknown Asset".
QString fileSummary(const QUrl &url, const QLocale &locale = QLocale());
QString assetSummary(const QUrl &url, const PhotoLibrary *library, const QLocale &locale = QLocale());

// A date with the month abbreviated and a short time, in the locale's own order and the
// local time zone ("Mar 5, 2024 3:07 PM" in American English).
QString formatMetadataDate(const QDateTime &date, const QLocale &locale = QLocale());

// A byte count in decimal units ("1.2 MB"), as file browsers show file sizes.
QString formatMetadataSize(qint64 bytes, const QLocale &locale = QLocale());
