// xdnd-drop: an X client that drags files onto a window and drops them there, through the X
// drag-and-drop protocol (XDND) with the paths offered as text/uri-list.
//
//   xdnd-drop RESULT WINDOW X Y PATH...
//
// WINDOW is the target's X window (decimal or 0x hex), X and Y the drop point in root
// coordinates. Exits 0 once the target has reported the drop finished, 1 when it refused the
// drop or did not answer in time, 2 for a usage error; the outcome ("finished", "refused",
// "no answer", ...) is also written to the file RESULT, for a caller that cannot wait for a
// Unix process (a Windows program under Wine).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr long kVersion = 5;
const char* g_resultFile = nullptr;

int Outcome(int code, const char* what)
{
    if (code != 0) std::fprintf(stderr, "xdnd-drop: %s\n", what);
    if (g_resultFile != nullptr) {
        // Written under another name and renamed, so that a reader never sees half of it.
        const std::string temporary = std::string(g_resultFile) + ".part";
        if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
            std::rename(temporary.c_str(), g_resultFile);
        }
    }
    return code;
}

std::string UriOf(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)), status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)), finished(XInternAtom(d, "XdndFinished", False)),
          selection(XInternAtom(d, "XdndSelection", False)), actionCopy(XInternAtom(d, "XdndActionCopy", False)),
          uriList(XInternAtom(d, "text/uri-list", False))
    {
    }
};

void SendClientMessage(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

// Answers a request for the dragged data.
void ServeSelection(Display* d, const XSelectionRequestEvent& r, const Atoms& atoms, const std::string& uris)
{
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == atoms.uriList) {
        const Atom property = r.property != None ? r.property : r.target;
        XChangeProperty(d, r.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
        reply.xselection.property = property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: xdnd-drop RESULT WINDOW X Y PATH...\n");
        return 2;
    }
    g_resultFile = argv[1];
    const Window target = std::strtoul(argv[2], nullptr, 0);
    const long x = std::strtol(argv[3], nullptr, 10);
    const long y = std::strtol(argv[4], nullptr, 10);
    std::string uris;
    for (int i = 5; i < argc; ++i) uris += UriOf(argv[i]) + "\r\n";

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return Outcome(1, "no display");
    const Atoms atoms(d);
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, atoms.selection, source, CurrentTime);

    // The target must speak XDND.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, target, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success ||
        count == 0) {
        return Outcome(1, "the window is not XdndAware");
    }
    const long version = std::min<long>(kVersion, *reinterpret_cast<long*>(data));
    XFree(data);

    SendClientMessage(d, target, atoms.enter, source, version << 24, atoms.uriList, 0, 0);
    SendClientMessage(d, target, atoms.position, source, 0, (x << 16) | (y & 0xFFFF), CurrentTime, atoms.actionCopy);

    enum { Positioning, Dropped } state = Positioning;
    const std::time_t deadline = std::time(nullptr) + 20;
    while (std::time(nullptr) < deadline) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                ServeSelection(d, e.xselectionrequest, atoms, uris);
            } else if (e.type == ClientMessage && e.xclient.message_type == atoms.status && state == Positioning) {
                if ((e.xclient.data.l[1] & 1) == 0) {
                    SendClientMessage(d, target, XInternAtom(d, "XdndLeave", False), source, 0, 0, 0, 0);
                    return Outcome(1, "refused");
                }
                SendClientMessage(d, target, atoms.drop, source, 0, CurrentTime, 0, 0);
                state = Dropped;
            } else if (e.type == ClientMessage && e.xclient.message_type == atoms.finished) {
                XCloseDisplay(d);
                return Outcome(0, "finished");
            }
        }
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return Outcome(1, "no answer from the target");
}
