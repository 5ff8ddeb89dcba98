// The palmtop's screen services on a POSIX host: the controlling terminal
// (/dev/tty, so the console lines on standard output can still be
// redirected) stands in for the screen. Setting the graphics mode switches
// to the terminal's alternate screen with the cursor hidden; setting any
// other mode brings back the normal screen and the cursor. The picture is
// drawn as sixel graphics when the terminal reports them, else in braille
// characters, and drawn again when the window changes its size. Without a
// controlling terminal nothing is drawn and the key comes from standard
// input. In the background of the terminal (dithra photo -v &) nothing is
// drawn and, with standard input on that terminal, no key is awaited: the
// run converts and ends at once with exit code 0.
#pragma once

#include "output/terminal_picture.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dithra {

class HostTerminal {
public:
    HostTerminal() = default;
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;
    // Leaves the picture screen if a run ended on it.
    ~HostTerminal();

    uint8_t mode() const;
    void setMode(uint8_t mode);
    // picture: the header words (flags, flags, width, height), then the rows.
    void drawPicture(const uint8_t* picture, size_t bytes);
    // Discards pending input, then reads one key without echo; 0 at the end
    // of input.
    uint8_t readKey();

private:
    int tty_ = -1;
    bool ttyTried_ = false;
    bool pictureScreen_ = false;
    int sixel_ = -1;  // unknown until the terminal is asked
    const uint8_t* drawnPicture_ = nullptr;  // drawn again when the window's size changes
    size_t drawnBytes_ = 0;

    bool openTty();
    void enterPictureScreen();
    void leavePictureScreen();
    bool askForSixel();
    long readKeyRedrawing(char& key);
};

} // namespace dithra
