/*
 * Serves the layer's microsecond clock as the performance counter, so a frequency of 1 000 000
 * makes counts microseconds.
 */
#include "platform/clock.h"
#include "platform/win32_api.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER *count)
{
    count->QuadPart = platform::now_us();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
    frequency->QuadPart = 1000 * 1000;
    return TRUE;
}
