// The keys a player acts with: the key each action of play is on (its own,
// or where the settings file's [keys] moves it), and the keyboard made to
// count presses, so that a held key is one press, however long it is held.
#include "main.h"

#include <allegro/internal/aintern.h>  // _keyboard_common_names
#include <xalleg.h>

#include <X11/XKBlib.h>

#include <strings.h>

namespace {

const char *const actionnames[keyactions] = {"left", "right", "down", "rotate", "pause", "music", "quit"};
constexpr std::array<int, keyactions> ownkeys = {KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_SPACE, KEY_P, KEY_M, KEY_ESC};

}  // namespace

std::array<int, keyactions> actionkeys = ownkeys;

namespace {

// The name a player would write for a key.
std::string key_name(int k) { return keyboard_driver ? scancode_to_name(k) : _keyboard_common_names[k]; }

// The key a name stands for: the library's own name for it on this
// keyboard, or its name on any keyboard; 0 for none.
int key_named(const std::string &name)
{
    for (int k = 1; k < KEY_MAX; k++)
        if (strcasecmp(key_name(k).c_str(), name.c_str()) == 0 ||
            strcasecmp(_keyboard_common_names[k], name.c_str()) == 0)
            return k;
    return 0;
}

// The action other than `a` on the same key; keyactions for none.
int sharing_action(const std::array<int, keyactions> &keys, int a)
{
    for (int b = 0; b < keyactions; b++)
        if (b != a && keys[b] == keys[a])
            return b;
    return keyactions;
}

std::string keys_line(int a, const std::string &name)
{
    return std::string("[keys] '") + actionnames[a] + " = " + escaped(name) + "': ";
}

}  // namespace

const char *action_name(int a) { return actionnames[a]; }

int find_action(const char *name)
{
    for (int a = 0; a < keyactions; a++)
        if (strcasecmp(actionnames[a], name) == 0)
            return a;
    return keyactions;
}

void bind_keys(const settings &s, const std::string &path)
{
    actionkeys = ownkeys;
    bool moved[keyactions] = {};
    for (int a = 0; a < keyactions; a++) {
        if (s.keynames[a].empty())
            continue;
        if (int k = key_named(s.keynames[a])) {
            actionkeys[a] = k;
            moved[a] = true;
        } else {
            say_setting(path, keys_line(a, s.keynames[a]) + "no key has that name; " + actionnames[a] + " stays on " +
                                  key_name(ownkeys[a]));
        }
    }
    // One key for two actions: the moved one keeps its own key instead,
    // which may in turn be the key another action was moved to.
    for (bool again = true; again;) {
        again = false;
        for (int a = 0; a < keyactions; a++) {
            int b = sharing_action(actionkeys, a);
            if (!moved[a] || b == keyactions)
                continue;
            say_setting(path, keys_line(a, s.keynames[a]) + key_name(actionkeys[a]) + " is also " + actionnames[b] +
                                  "'s key; " + actionnames[a] + " stays on " + key_name(ownkeys[a]));
            actionkeys[a] = ownkeys[a];
            moved[a] = false;
            again = true;
        }
    }
}

void count_presses()
{
    // Without the library's own repeat, a press while the key is down is
    // dropped; and the X server, asked to, repeats a held key without the
    // releases between, so the key stays down.
    set_keyboard_rate(0, 0);
    XLOCK();
    XkbSetDetectableAutoRepeat(_xwin.display, True, nullptr);
    XUNLOCK();
}
