#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Points $XDG_DATA_HOME at a folder of the test program's own for its whole run, so that no
// scan reads the user's "not duplicates" decisions and nothing lands in the user's Trash.
// Returns the folder; calling it again puts the same folder back.
inline QString useTemporaryDataHome()
{
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    return home.path();
}
