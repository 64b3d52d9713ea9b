// The framework's small logging functions. Tracing is switched off in this program: Trace does
// nothing, but the framework keeps its calls so that a debugging build can route them somewhere.
#pragma once

// Any thread. Does nothing.
void Trace(const char *functionName, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Any thread. The local time as "YYYYMMDD HH:MM " followed by the offset from UTC as a sign ('+'
// for zero and east of UTC) and four digits of hours and minutes, for example
// "20240131 14:05 +0200". The text lives in a buffer of the calling thread that the next call on
// that thread overwrites. When the clock cannot be read the text is empty.
const char *CurrentTime();

// Any thread. The offset of local time from UTC in minutes for the broken-down local and UTC forms
// of one instant: the difference of the times of day plus a day correction from the day of the
// year (a difference of more than one day is a year boundary).
int UTCOffsetMinutes(int localYearDay, int localHour, int localMinute, int utcYearDay, int utcHour, int utcMinute);
