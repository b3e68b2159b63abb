#pragma once

#include <QString>

// Writes one diagnostic line to standard output. A problem with a single file never fails a
// scan; this line is all that is said about it. Safe to call from any thread.
void writeDiagnostic(const QString &line);

// The system's text for an errno value ("No such file or directory"), never "Unknown error".
QString systemErrorText(int errorNumber);
