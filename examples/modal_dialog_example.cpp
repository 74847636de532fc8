// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The keyboard input of an editor's window: while a modal dialog is open, the
// window's shortcuts and its typing are muted, and a dialog opened over
// another mutes that one too; each is asked again, in its place, once the
// dialog over it closes.
#include <ostrel/router>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

using key_router = ostrel::router<std::string, ostrel::priority_order>;

// Takes the keys of its list.
class key_handler : public ostrel::destination<std::string> {
public:
    key_handler(std::string name_, std::vector<std::string> keys_) : name(std::move(name_)), keys(std::move(keys_)) {}

    bool distribute(const std::string& key) override
    {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            return false; // not ours: passed on
        }
        std::cout << name << " takes " << key << '\n';
        return true;
    }

    std::string name;

private:
    std::vector<std::string> keys;
};

// A modal dialog: while it is open, its keys are asked and the handlers
// under it are muted.
class modal_dialog {
public:
    modal_dialog(key_router& input, const std::string& name, const std::vector<ostrel::connection>& under)
        : handler(input.add_destination(key_handler(name, {"Enter", "Esc"}), 5))
    {
        for (const ostrel::connection& c : under) {
            muted.emplace_back(c);
        }
    }

    const ostrel::connection& keys() const { return handler.get(); }

private:
    ostrel::scoped_connection handler; // gone when the dialog closes
    std::vector<ostrel::scoped_block> muted;
};

void press(key_router& input, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        input.route(key);
    }
}

int main()
{
    key_router input;
    input.add_destination(key_handler("help", {"F1"}), 9); // in every dialog too
    const ostrel::connection shortcuts = input.add_destination(key_handler("shortcuts", {"Ctrl+S", "Ctrl+O"}), 2);
    const ostrel::connection typing = input.add_destination(key_handler("editor", {"a", "b", "Enter"}), 1);
    input.set_default([](const std::string& key) { std::cout << key << ": beep\n"; });

    press(input, {"a", "Ctrl+O"});
    {
        // Ctrl+O opened the file dialog: the window is muted, help is not.
        const modal_dialog open_file(input, "open dialog", {shortcuts, typing});
        press(input, {"Ctrl+S", "b", "F1"});
        {
            // A dialog over it ("discard your changes?") mutes it too.
            const modal_dialog confirm(input, "confirm dialog", {shortcuts, typing, open_file.keys()});
            press(input, {"Enter"});
        }
        std::cout << "shortcuts still muted: " << std::boolalpha << shortcuts.blocked() << '\n';
        press(input, {"Esc"});
    } // closed: the window's handlers are asked again, each in its place
    press(input, {"Ctrl+S", "b", "Enter"});
    input.for_each_destination([](std::uint32_t priority, const ostrel::destination<std::string>& d) {
        std::cout << "asks " << static_cast<const key_handler&>(d).name << " (" << priority << ")\n";
    });
}
