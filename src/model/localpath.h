#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// File URLs that carry a path's raw bytes. Linux file names are bytes, not text: a name that
// is not valid UTF-8 would turn into U+FFFD through QUrl::fromLocalFile / toLocalFile and then
// name no file at all. Every place that turns a file URL into a path to open, move or show
// goes through these two functions.

// The file URL of `path`. A valid UTF-8 path gives the same URL as QUrl::fromLocalFile; any
// other byte is percent-encoded ("%FF").
QUrl fileUrlFromPath(const QByteArray &path);

// The raw bytes of a file URL's path; the inverse of fileUrlFromPath. Empty for a URL that is
// not a local file.
QByteArray localPathBytes(const QUrl &url);

// The last component of a file URL's path as raw bytes.
QByteArray fileNameBytes(const QUrl &url);

// A path or name for people to read: valid UTF-8 as it stands, every control character and
// every byte that is not part of valid UTF-8 escaped ("\n", "\t", "\xff", "\\"), so a name can
// never forge a line of output.
QString escapedPath(const QByteArray &path);

// The bytes of the command-line argument that `decoded` was made from. Qt decodes arguments as
// UTF-8 text, which turns a name that is not UTF-8 into U+FFFD; the bytes are what name the
// file. `arguments` are the program's argv; the last argument that decodes to `decoded` is
// taken (a path comes after the options), and `decoded` as UTF-8 when none does.
QByteArray argumentBytes(const QString &decoded, const QList<QByteArray> &arguments);

// QDir::cleanPath for an absolute path's bytes: "." and empty components go, ".." takes the
// component before it, and no slash ends it (but the root's).
QByteArray cleanPathBytes(const QByteArray &path);
