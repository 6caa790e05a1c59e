#pragma once
// A person's hands on an X display, for tests of the built program: find a
// window by its title, click into it, press keys, and close it as the window
// manager's close button does (WM_DELETE_WINDOW). The test script starts the
// display (scripts/display.sh) and names it in QUORVEL_TEST_DISPLAY.

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace quorvel::test {

// Empty when the test display can be used; otherwise why not.
std::string TestDisplayMissing();
// The display's name, as DISPLAY takes it.
std::string TestDisplayName();

class TXDesktop {
  public:
    TXDesktop();
    ~TXDesktop();
    TXDesktop(const TXDesktop&) = delete;
    TXDesktop& operator=(const TXDesktop&) = delete;

    bool Connected() const { return Display_ != nullptr; }

    // The first mapped top-level window whose title is `title`, waiting up to
    // `seconds` for it; 0 when none came.
    Window WaitForWindow(const std::string& title, double seconds);
    // Titles of every mapped top-level window (message boxes included).
    std::vector<std::string> WindowTitles();

    // A left click at (x, y) of the window's own area.
    void Click(Window window, int x, int y);
    // A key press and release, e.g. XK_End or XK_Return.
    void PressKey(unsigned long keysym);
    // Asks the window to close, as a click on its title bar's close button.
    void RequestClose(Window window);

  private:
    std::string Title(Window window);
    ::Display* Display_ = nullptr;
};

}  // namespace quorvel::test
