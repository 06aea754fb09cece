// Static message maps: one table per class, searched from the most derived class to its
// bases; a message that no table binds goes on to the window's default processing.
//
// Each entry stores a small thunk that cracks wParam/lParam for the handler's own signature,
// so a handler bound with the wrong signature does not compile. The signature a macro expects
// is written above it.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <type_traits>

class CCmdTarget;

using MessageThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;  // 0 ends the table
    UINT code;     // WM_COMMAND only: the notification code (BN_CLICKED, 0 for commands)
    UINT idFirst;  // WM_COMMAND only: the command or control ids the entry takes
    UINT idLast;
    MessageThunk thunk;
};

struct MessageMap {
    const MessageMap* (*baseMap)();  // null for the root class
    const MessageMapEntry* entries;
};

// A class that handles messages or commands through a message map.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual const MessageMap* GetMessageMap() const;

    // The first entry for the message along the chain of maps, the object's own class first.
    // For WM_COMMAND the entry must also take the id and the notification code.
    const MessageMapEntry* FindEntry(UINT message, UINT id, UINT code) const;

    // Runs the handler bound to command id with notification code; false when none is bound.
    virtual BOOL OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam);

protected:
    static const MessageMap* GetThisMessageMap();
};

namespace msgmap {

template <class> struct MemberOf;
template <class C, class F> struct MemberOf<F C::*> {
    using Class = C;
    using Function = F;
};

template <auto Handler, class Signature>
inline constexpr bool kSignatureIs = std::is_same_v<typename MemberOf<decltype(Handler)>::Function, Signature>;

template <auto Handler> auto* Self(CCmdTarget* target)
{
    return static_cast<typename MemberOf<decltype(Handler)>::Class*>(target);
}

// void Handler()
template <auto Handler> LRESULT Void(CCmdTarget* target, WPARAM, LPARAM)
{
    static_assert(kSignatureIs<Handler, void()>, "expected: void Handler()");
    (Self<Handler>(target)->*Handler)();
    return 0;
}

// void OnSysCommand(UINT nID, LPARAM lParam)
template <auto Handler> LRESULT SysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    static_assert(kSignatureIs<Handler, void(UINT, LPARAM)>, "expected: void OnSysCommand(UINT, LPARAM)");
    (Self<Handler>(target)->*Handler)(static_cast<UINT>(wParam), lParam);
    return 0;
}

// HCURSOR OnQueryDragIcon()
template <auto Handler> LRESULT QueryDragIcon(CCmdTarget* target, WPARAM, LPARAM)
{
    static_assert(kSignatureIs<Handler, HCURSOR()>, "expected: HCURSOR OnQueryDragIcon()");
    return reinterpret_cast<LRESULT>((Self<Handler>(target)->*Handler)());
}

// void OnDropFiles(HDROP hDropInfo)
template <auto Handler> LRESULT DropFiles(CCmdTarget* target, WPARAM wParam, LPARAM)
{
    static_assert(kSignatureIs<Handler, void(HDROP)>, "expected: void OnDropFiles(HDROP)");
    (Self<Handler>(target)->*Handler)(reinterpret_cast<HDROP>(wParam));
    return 0;
}

// LRESULT Handler(WPARAM wParam, LPARAM lParam)
template <auto Handler> LRESULT Message(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    static_assert(kSignatureIs<Handler, LRESULT(WPARAM, LPARAM)>, "expected: LRESULT Handler(WPARAM, LPARAM)");
    return (Self<Handler>(target)->*Handler)(wParam, lParam);
}

}  // namespace msgmap

// In the class body.
#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const ::MessageMap* GetThisMessageMap(); \
                                                   \
public:                                            \
    const ::MessageMap* GetMessageMap() const override;

// In the class's source file: BEGIN_MESSAGE_MAP(Class, Base) entries... END_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
    const ::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::MessageMap* theClass::GetThisMessageMap()                                   \
    {                                                                                   \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const ::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                            \
    {0, 0, 0, 0, nullptr}                                                            \
    }                                                                                \
    ;                                                                                \
    static const ::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                     \
    }

// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &::msgmap::Void<&ThisClass::OnPaint>},
// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, &::msgmap::SysCommand<&ThisClass::OnSysCommand>},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, 0, &::msgmap::QueryDragIcon<&ThisClass::OnQueryDragIcon>},
// void OnDropFiles(HDROP hDropInfo)
#define ON_WM_DROPFILES() {WM_DROPFILES, 0, 0, 0, &::msgmap::DropFiles<&ThisClass::OnDropFiles>},
// void memberFxn(): a command from a menu, an accelerator or the toolkit
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), &::msgmap::Void<memberFxn>},
// void memberFxn(): a click on the button with this id
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), &::msgmap::Void<memberFxn>},
// LRESULT memberFxn(WPARAM wParam, LPARAM lParam)
#define ON_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, 0, 0, &::msgmap::Message<memberFxn>},
