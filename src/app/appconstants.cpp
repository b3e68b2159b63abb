/*
 * Builds the singleton's three child objects and formats the scanning screen's translated
 * percentage text.
 */
#include "appconstants.h"

#include <cmath>

AppConstants::AppConstants(QObject *parent)
    : QObject(parent), m_strings(new AppStrings(this)), m_icons(new AppIcons(this)), m_ui(new AppLayout(this))
{
}

QString percentCompleteText(double fraction)
{
    double percent = fraction * 100.0;
    // NaN and both infinities become 0, so a broken fraction never reads as done.
    if (!std::isfinite(percent) || percent < 0.0)
        percent = 0.0;
    percent = std::min(percent, 100.0);
    const int whole = int(std::trunc(percent));
    return AppStrings::scanComplete().replace(QLatin1String("%d"), QString::number(whole)).replace(QLatin1String("%%"), QLatin1String("%"));
}
