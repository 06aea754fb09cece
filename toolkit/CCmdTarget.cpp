/*
 * Looks up handlers by walking the message maps from the most derived class to the root, and runs
 * the one bound to a command.
 */
#include "toolkit/MessageMap.h"

const MessageMap* CCmdTarget::GetThisMessageMap()
{
    // Message 0 ends a table, so the root's is empty; its null base link ends the walk.
    static const MessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

namespace {

bool Takes(const MessageMapEntry& entry, UINT message, UINT id, UINT code)
{
    if (entry.message != message) return false;
    if (message != WM_COMMAND) return true;
    // An accelerator reports code 1; it is the same command as a menu's code 0.
    const UINT commandCode = code == 1 ? 0 : code;
    // Both ends of the id range count, so a single id has idFirst equal to idLast.
    return entry.code == commandCode && id >= entry.idFirst && id <= entry.idLast;
}

}  // namespace

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT id, UINT code) const
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->baseMap ? map->baseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->message != 0; ++entry) {
            if (Takes(*entry, message, id, code)) return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam)
{
    const MessageMapEntry* entry = FindEntry(WM_COMMAND, id, code);
    if (entry == nullptr) return FALSE;
    entry->thunk(this, wParam, lParam);
    // TRUE says that a handler ran, whatever its thunk returned.
    return TRUE;
}
