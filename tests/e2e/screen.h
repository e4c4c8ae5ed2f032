// What the screen shows, read back pixel by pixel.
#ifndef PINNIT_TESTS_SCREEN_H
#define PINNIT_TESTS_SCREEN_H

#include <windows.h>

#include <vector>

// The screen's pixels inside the rectangle (screen coordinates), row by row from the top.
inline std::vector<COLORREF> ScreenPixels(const RECT &rect)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return {};
    HDC screen = GetDC(NULL), memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {sizeof info, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}; // top row first
    std::vector<COLORREF> pixels(size_t(width) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    // A DIB's pixel holds blue in its low byte, a COLORREF red.
    for (COLORREF &pixel : pixels)
        pixel = RGB(GetBValue(pixel), GetGValue(pixel), GetRValue(pixel));
    return pixels;
}

#endif
