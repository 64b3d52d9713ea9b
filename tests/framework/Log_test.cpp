// CurrentTime and its offset from UTC, also across a year boundary.
#include "framework/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Tests the offset calculation with fixed day and clock values, and the time text with the real
// clock under chosen time zones. As the moment of the run is unknown, the text is checked only for
// its form and its closing offset. The zones have no summer time, so the expected offsets hold on
// any date.
TEST(UTCOffsetMinutes, DayAndYearBoundaries)
{
    struct Case
    {
        const char *what;
        int localDay, localHour, localMinute, utcDay, utcHour, utcMinute;
        int offset;
    };
    // Days are counted from 0 within the year. A large gap means the year changed: local day 0
    // against 364 counts as one day ahead, so 01:00 against 23:00 gives 60 + 1440 - 1380 = 120.
    const Case cases[] = {
        {"same day, ahead", 100, 14, 0, 100, 12, 0, 120},
        {"same day, behind", 100, 6, 30, 100, 12, 0, -330},
        {"local already tomorrow", 101, 1, 0, 100, 23, 0, 120},
        {"local still yesterday", 99, 18, 30, 100, 0, 0, -330},
        {"local in the new year", 0, 1, 0, 364, 23, 0, 120},
        {"local in the old year", 365, 19, 0, 0, 0, 30, -330},
        {"UTC itself", 10, 8, 15, 10, 8, 15, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UTCOffsetMinutes(c.localDay, c.localHour, c.localMinute, c.utcDay, c.utcHour, c.utcMinute),
                  c.offset)
            << c.what;
}

// "YYYYMMDD HH:MM +HHMM": digits where the form has 9, the rest as written.
bool hasTimeForm(const std::string &text)
{
    const std::string form = "99999999 99:99 s9999";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); i++)
    {
        const char c = text[i];
        const bool ok = form[i] == '9' ? (c >= '0' && c <= '9') : form[i] == 's' ? (c == '+' || c == '-') : c == form[i];
        if (!ok)
            return false;
    }
    return true;
}

class TimeZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, since an empty TZ is not the same as none.
        mHadTZ = tz != nullptr;
        if (tz)
            mOldTZ = tz;
    }
    void TearDown() override
    {
        if (mHadTZ)
            setenv("TZ", mOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static std::string timeIn(const char *zone)
    {
        setenv("TZ", zone, 1);
        // The C library has to read TZ again, or the earlier zone could stay in use.
        tzset();
        return CurrentTime();
    }
    bool mHadTZ = false;
    std::string mOldTZ;
};

TEST_F(TimeZone, CurrentTimeEndsWithTheOffset)
{
    // POSIX zone strings name the offset west of UTC: "XXX-2" is two hours ahead.
    struct Case
    {
        const char *zone;
        const char *suffix;
    };
    const Case cases[] = {{"XXX-2", "+0200"}, {"XXX+5:30", "-0530"}, {"UTC0", "+0000"}, {"XXX-5:45", "+0545"}};
    for (const Case &c : cases)
    {
        const std::string text = timeIn(c.zone);
        EXPECT_TRUE(hasTimeForm(text)) << text;
        // A shorter text would make size() - 5 wrap around and substr throw.
        ASSERT_GE(text.size(), 5u);
        EXPECT_EQ(text.substr(text.size() - 5), c.suffix) << c.zone;
    }
}

}   // namespace
