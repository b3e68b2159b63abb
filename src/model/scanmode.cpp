/*
 * Gives each scan mode its translated display text under the "ScanMode" context, and lists the
 * modes with Exact first.
 */
#include "scanmode.h"

#include <QCoreApplication>

QString scanModeText(ScanMode mode)
{
    switch (mode) {
    case ScanMode::Exact:
        return QCoreApplication::translate("ScanMode", "Exact Match");
    case ScanMode::Similar:
        return QCoreApplication::translate("ScanMode", "Visual Similarity");
    }
    return {};
}

QList<ScanMode> allScanModes()
{
    return {ScanMode::Exact, ScanMode::Similar};
}
