#pragma once

// The engine's enumerations as QML sees them: ScanMode.Exact, AppState.Results.
// Registered by hand: Qt 6.4's type registrar cannot register a foreign namespace.
void registerEngineEnumsForQml();
