#include "framework/Log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void Trace(const char *, int, const char *, ...) {}

int UTCOffsetMinutes(int localYearDay, int localHour, int localMinute, int utcYearDay, int utcHour, int utcMinute)
{
    int offset = (localHour * 60 + localMinute) - (utcHour * 60 + utcMinute);
    const int dayDifference = localYearDay - utcYearDay;
    if (dayDifference > 1)
        offset -= 1440;   // local time is still in the old year, UTC already in the new one
    else if (dayDifference < -1)
        offset += 1440;   // local time is already in the new year
    else
        offset += dayDifference * 1440;
    return offset;
}

const char *CurrentTime()
{
    // One buffer per thread: the text stays valid until this thread calls again, and two threads
    // never write into each other's text.
    thread_local char text[64];
    text[0] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    if (now == std::time_t(-1) || !localtime_r(&now, &local) || !gmtime_r(&now, &utc))
        return text;
    char stamp[32];
    if (std::strftime(stamp, sizeof(stamp), "%Y%m%d %H:%M ", &local) == 0)
        return text;
    const int offset = UTCOffsetMinutes(local.tm_yday, local.tm_hour, local.tm_min, utc.tm_yday, utc.tm_hour,
                                        utc.tm_min);
    const int magnitude = std::abs(offset);
    std::snprintf(text, sizeof(text), "%s%c%02d%02d", stamp, offset >= 0 ? '+' : '-', magnitude / 60,
                  magnitude % 60);
    return text;
}
