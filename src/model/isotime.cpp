#include "isotime.h"

#include <cstdio>

namespace {

// The proleptic Gregorian date of a day counted from 1970-01-01 (negative before it).
struct Civil
{
    qint64 year;
    int month;
    int day;
};

Civil civilFromDays(qint64 days)
{
    days += 719468; // from 0000-03-01, so that a leap day ends a year
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

} // namespace

QString isoUtcWithMs(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    constexpr qint64 msPerDay = 86'400'000;
    const qint64 ms = moment.toMSecsSinceEpoch();
    qint64 days = ms / msPerDay;
    qint64 inDay = ms % msPerDay;
    if (inDay < 0) {
        inDay += msPerDay;
        --days;
    }
    const Civil date = civilFromDays(days);
    // Years of other widths are written as Qt writes them.
    if (date.year < 1000 || date.year > 9999)
        return moment.toUTC().toString(Qt::ISODateWithMs);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(date.year), date.month,
                                date.day, int(inDay / 3'600'000), int(inDay / 60'000 % 60), int(inDay / 1000 % 60),
                                int(inDay % 1000));
    return QString::fromLatin1(text, n);
}
