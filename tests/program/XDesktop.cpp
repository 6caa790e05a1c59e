#include "tests/program/XDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quorvel::test {

namespace {

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

std::string TestDisplayName() {
    const char* name = std::getenv("QUORVEL_TEST_DISPLAY");
    return name ? name : "";
}

std::string TestDisplayMissing() {
    if (TestDisplayName().empty())
        return "QUORVEL_TEST_DISPLAY is not set: no test display "
               "(source scripts/display.sh and run display_start)";
    ::Display* display = XOpenDisplay(TestDisplayName().c_str());
    if (!display)
        return "the test display " + TestDisplayName() + " does not answer";
    int event, error, major, minor;
    const bool canType = XTestQueryExtension(display, &event, &error, &major, &minor);
    XCloseDisplay(display);
    if (!canType)
        return "the test display has no XTEST extension";
    return {};
}

TXDesktop::TXDesktop() : Display_(XOpenDisplay(TestDisplayName().c_str())) {}

TXDesktop::~TXDesktop() {
    if (Display_)
        XCloseDisplay(Display_);
}

std::string TXDesktop::Title(Window window) {
    // Qt names its windows through the UTF-8 property; older clients through WM_NAME.
    const Atom netName = XInternAtom(Display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(Display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(Display_, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(Display_, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<std::string> TXDesktop::WindowTitles() {
    std::vector<std::string> titles;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(Display_, DefaultRootWindow(Display_), &root, &parent, &children, &count))
        return titles;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(Display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect) {
            const std::string title = Title(children[i]);
            if (!title.empty())
                titles.push_back(title);
        }
    }
    if (children)
        XFree(children);
    return titles;
}

Window TXDesktop::WaitForWindow(const std::string& title, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(Display_, DefaultRootWindow(Display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(Display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable && Title(children[i]) == title)
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        Pause(50);
    }
    return 0;
}

void TXDesktop::Click(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(Display_, window, DefaultRootWindow(Display_), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(Display_, -1, rootX, rootY, CurrentTime);
    XSync(Display_, False);
    Pause(50);
    XTestFakeButtonEvent(Display_, 1, True, CurrentTime);
    XSync(Display_, False);
    Pause(50);
    XTestFakeButtonEvent(Display_, 1, False, CurrentTime);
    XSync(Display_, False);
}

void TXDesktop::PressKey(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(Display_, keysym);
    XTestFakeKeyEvent(Display_, code, True, CurrentTime);
    XSync(Display_, False);
    Pause(30);
    XTestFakeKeyEvent(Display_, code, False, CurrentTime);
    XSync(Display_, False);
}

void TXDesktop::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(Display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(Display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(Display_, window, False, NoEventMask, &event);
    XSync(Display_, False);
}

}  // namespace quorvel::test
