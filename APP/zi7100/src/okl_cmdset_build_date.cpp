// The library's build date, "YYYY/MM/DD hh:mm:ss", fixed when this unit is compiled.
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_cmdset_subfunc.h"

namespace {

std::string build_date()
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *date = __DATE__;  // "Mmm dd yyyy"
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, kMonths + 3 * m, 3) == 0)
            month = m + 1;
    int day = 0, year = 0;
    std::sscanf(date + 4, "%d %d", &day, &year);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d %s", year, month, day, __TIME__);
    return text;
}

}  // namespace

const char *okl_cmdset_build_date_text(void)
{
    static const std::string text = build_date();
    return text.c_str();
}
