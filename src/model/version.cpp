#include "version.h"

// LUMASIFT_VERSION is given to this file alone, so a new version rebuilds one file.
QString lumasiftVersion()
{
    return QStringLiteral(LUMASIFT_VERSION);
}
