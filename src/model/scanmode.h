#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The two scan modes, in the order the start screen lists them. The display text is
// also the mode's identity.
namespace ScanModes {
Q_NAMESPACE
enum class ScanMode { Exact, Similar };
Q_ENUM_NS(ScanMode)
} // namespace ScanModes

using ScanMode = ScanModes::ScanMode;

QString scanModeText(ScanMode mode);
QList<ScanMode> allScanModes();
