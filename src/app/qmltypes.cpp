#include "qmltypes.h"

#include "model/appstate.h"
#include "model/scanmode.h"

#include <QtQml/qqml.h>

void registerEngineEnumsForQml()
{
    static const bool once = [] {
        qmlRegisterUncreatableMetaObject(ScanModes::staticMetaObject, "Lumasift", 1, 0, "ScanMode",
                                         QStringLiteral("ScanMode is an enumeration"));
        qmlRegisterUncreatableMetaObject(AppStateKinds::staticMetaObject, "Lumasift", 1, 0, "AppState",
                                         QStringLiteral("AppState is an enumeration"));
        return true;
    }();
    Q_UNUSED(once)
}

// Runs when the library is loaded, so tests that import the module see the enumerations too.
Q_CONSTRUCTOR_FUNCTION(registerEngineEnumsForQml)
